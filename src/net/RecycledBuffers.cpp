#include "RecycledBuffers.h"

#include <atomic>

RecycledBuffers::RecycledBuffers(int most)
    : _most(size_t(qMax(0, most)))
{
}

bool RecycledBuffers::isUnheld(const QByteArray &buffer)
{
    if (!buffer.isDetached())
        return false;
    // The last other holder let go with an ordered decrement; what it did with the bytes
    // (read them, hashed them, wrote them out) comes before anything written into them here.
    std::atomic_thread_fence(std::memory_order_acquire);
    return true;
}

QByteArray RecycledBuffers::take(int bytes)
{
    for (auto kept = _kept.begin(); kept != _kept.end(); ++kept) {
        if (!isUnheld(*kept))
            continue;
        QByteArray buffer = std::move(*kept);
        _kept.erase(kept);
        if (buffer.capacity() < bytes)
            break; // too small for this one: it goes, a new one comes
        // Room marked as reserved stays when the size drops to nothing.
        buffer.reserve(bytes);
        buffer.resize(0);
        return buffer;
    }
    QByteArray fresh;
    fresh.reserve(bytes);
    return fresh;
}

void RecycledBuffers::keep(const QByteArray &buffer)
{
    if (_kept.size() >= _most || buffer.capacity() <= 0)
        return;
    _kept.push_back(buffer);
}
