#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;
struct xcb_connection_t;

// Global hot keys on an X11 display: a passive key grab on the root window of a connection
// of its own, so it works beside whatever the toolkit uses. Codes are those the client
// stores: modifier flags (1 Alt, 2 Control, 4 Shift, 8 Super) shifted left by 16, the
// Windows key code in the low byte. Caps Lock and Num Lock do not matter to a grab.
class X11HotKeyGrabber : public QObject
{
    Q_OBJECT
public:
    enum Result { Grabbed, Conflict, Unavailable };

    explicit X11HotKeyGrabber(QObject *parent = nullptr);
    ~X11HotKeyGrabber() override;

    // Connects to $DISPLAY; false when there is none (every grab is then Unavailable).
    bool connectToDisplay();
    bool isConnected() const { return _connection != nullptr; }

    // Grabs the combination under the name (a grab of the same name is released first).
    // Conflict when another client holds it or this one holds it under another name,
    // Unavailable when the key has no X equivalent or there is no display.
    Result grab(const QString &name, unsigned code);
    void ungrab(const QString &name);

    // The X key symbol of a Windows key code; 0 when there is none.
    static unsigned keySymbolOf(unsigned windowsKeyCode);

signals:
    // A grabbed combination was pressed: its modifier flags and Windows key code.
    void activated(unsigned modifiers, unsigned keyCode);

private slots:
    void readEvents();

private:
    struct Grab
    {
        quint8 keycode = 0;
        quint16 xModifiers = 0;
        unsigned code = 0;
    };
    quint8 keycodeOf(unsigned keySymbol) const;
    void release(const Grab &grab);

    xcb_connection_t *_connection = nullptr;
    quint32 _root = 0;
    std::unique_ptr<QSocketNotifier> _notifier;
    QHash<QString, Grab> _grabs;
};
