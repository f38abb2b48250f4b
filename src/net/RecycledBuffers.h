#pragma once

#include <QByteArray>

#include <vector>

// Room for large reply bodies (file blocks), used again once every copy handed out has been
// let go. The process maps each large buffer apart (ProcessMemory), so a fresh one is new
// pages each time, and the first touch of a page costs more than receiving bytes into it: on
// a virtual machine that maps guest pages in software, a large download spent most of its time
// there. A handful of blocks' room kept per connection makes that cost once.
//
// Touched by one thread only, the one that takes and keeps buffers; the copies it hands out
// live and end on any thread, as any QByteArray's do. A buffer is taken again only when this
// holds its last reference: nobody else can read it any more then.
class RecycledBuffers
{
public:
    explicit RecycledBuffers(int most);

    // An empty byte array with room for at least bytes: a kept one nobody holds any more, or
    // a new one.
    QByteArray take(int bytes);
    // Holds on to a buffer from take(), now handed out, for taking again once it is let go;
    // beyond the most it is not kept.
    void keep(const QByteArray &buffer);
    // Lets go of every kept buffer: those nobody holds any more go back to the system.
    void release() { _kept.clear(); }

private:
    static bool isUnheld(const QByteArray &buffer);

    const size_t _most;
    std::vector<QByteArray> _kept;
};
