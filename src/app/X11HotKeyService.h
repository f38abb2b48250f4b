#pragma once

#include "HotKeyService.h"

#include <QObject>

#include <memory>

class X11HotKeyGrabber;

// The global hot keys of this desktop: a key grab where the display is X11; elsewhere (a
// Wayland session, no display) every registration reports a conflict, since no program may
// take keys from the others there.
class X11HotKeyService : public QObject, public HotKeyService
{
    Q_OBJECT
public:
    explicit X11HotKeyService(QObject *parent = nullptr);
    ~X11HotKeyService() override;

    bool isAvailable() const;
    bool registerHotKey(const QString &name, unsigned code) override;
    void unregisterHotKey(const QString &name) override;

signals:
    void hotKeyPressed(unsigned modifiers, unsigned keyCode);

private:
    std::unique_ptr<X11HotKeyGrabber> _grabber;
};
