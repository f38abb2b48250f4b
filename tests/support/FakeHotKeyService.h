#pragma once

#include "HotKeyService.h"

#include <QMap>
#include <QSet>
#include <QStringList>

// Global hot keys as a test wants them, installed for the object's life: another program's
// combinations are declared with holdElsewhere(); a combination held under the other name is
// refused too, as the X server's grab is (codes compared without the registered marker).
class FakeHotKeyService : public HotKeyService
{
public:
    FakeHotKeyService();
    ~FakeHotKeyService() override;
    FakeHotKeyService(const FakeHotKeyService &) = delete;
    FakeHotKeyService &operator=(const FakeHotKeyService &) = delete;

    bool registerHotKey(const QString &name, unsigned code) override; // drops name's previous code first
    void unregisterHotKey(const QString &name) override;

    void holdElsewhere(unsigned code);
    // name → code, without the registered marker.
    QMap<QString, unsigned> registered() const { return _registered; }
    // "register <name> <hex code> ok|conflict", "unregister <name>".
    QStringList calls() const { return _calls; }

private:
    QMap<QString, unsigned> _registered;
    QSet<unsigned> _heldElsewhere;
    QStringList _calls;
};
