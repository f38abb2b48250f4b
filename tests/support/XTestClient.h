#pragma once

#include <QList>
#include <QtGlobal>

struct xcb_connection_t;

// A second X client for the hot-key tests: presses keys through the XTEST extension, as a
// user would, and holds grabs of its own, as another program would.
class XTestClient
{
public:
    XTestClient();
    ~XTestClient();
    XTestClient(const XTestClient &) = delete;
    XTestClient &operator=(const XTestClient &) = delete;

    bool isConnected() const;
    // The key code of an X key symbol on the server's keyboard; 0 when none.
    quint8 keycode(unsigned keySymbol) const;
    // Presses the keys in order and releases them in reverse.
    void press(const QList<unsigned> &keySymbols);
    // modifiers: X modifier masks (XCB_MOD_MASK_…). Both return once the server has them.
    void grab(unsigned keySymbol, quint16 modifiers);
    void ungrab(unsigned keySymbol, quint16 modifiers);

private:
    void sync();
    quint32 root() const;
    xcb_connection_t *_connection;
};
