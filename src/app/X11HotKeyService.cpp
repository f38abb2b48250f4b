/*
 * Puts a hot-key service in front of a key grabber: registrations go down to it and its
 * activations come back as hotKeyPressed. The display connection is tried once, in the
 * constructor, and nothing here retries it.
 */
#include "X11HotKeyService.h"

#include "X11HotKeyGrabber.h"

#include <QDebug>
#include <QGuiApplication>

X11HotKeyService::X11HotKeyService(QObject *parent)
    : QObject(parent)
    , _grabber(std::make_unique<X11HotKeyGrabber>())
{
    // Under Wayland an X connection reaches only the compatibility server, whose grabs see
    // no keys meant for other programs.
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        _grabber->connectToDisplay();
    if (!_grabber->isConnected())
        qInfo() << "no X11 display: global hot keys cannot be registered here";
    connect(_grabber.get(), &X11HotKeyGrabber::activated, this, &X11HotKeyService::hotKeyPressed);
}

// Defined here because unique_ptr needs the complete X11HotKeyGrabber to delete it, and the header
// only forward-declares it.
X11HotKeyService::~X11HotKeyService() = default;

bool X11HotKeyService::isAvailable() const
{
    return _grabber->isConnected();
}

bool X11HotKeyService::registerHotKey(const QString &name, unsigned code)
{
    const X11HotKeyGrabber::Result result = _grabber->grab(name, code);
    if (result == X11HotKeyGrabber::Conflict)
        qInfo() << "the hot key" << name << "is taken by another program";
    // Any result but Grabbed counts as failure, though only a conflict is logged above.
    return result == X11HotKeyGrabber::Grabbed;
}

void X11HotKeyService::unregisterHotKey(const QString &name)
{
    _grabber->ungrab(name);
}
