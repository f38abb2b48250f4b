#pragma once

#include <QString>

// Global hot keys of the desktop session, registered under a name ("_captureScreenHotkey",
// "_captureMsgHotkey"). The root window installs the implementation; while none is installed
// there are no global hot keys.
class HotKeyService
{
public:
    virtual ~HotKeyService() = default;

    // code: modifier flags shifted left by 16, the key code in the low byte. False when the
    // combination is taken by another program (a conflict) or cannot be grabbed.
    virtual bool registerHotKey(const QString &name, unsigned code) = 0;
    virtual void unregisterHotKey(const QString &name) = 0;

    static void install(HotKeyService *service);
    static void uninstall(HotKeyService *service);
    static HotKeyService *installed();
};
