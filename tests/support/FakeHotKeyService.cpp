/*
 * Keeps one marker-free code per name and refuses a code that another name or another program
 * holds, logging each request with its outcome.
 */
#include "FakeHotKeyService.h"

#include "HotKeyCode.h"

namespace {

unsigned withoutMarker(unsigned code)
{
    return code & ~HotKeyCode::RegisteredMarker;
}

} // namespace

FakeHotKeyService::FakeHotKeyService()
{
    HotKeyService::install(this);
}

FakeHotKeyService::~FakeHotKeyService()
{
    HotKeyService::uninstall(this);
}

bool FakeHotKeyService::registerHotKey(const QString &name, unsigned code)
{
    // Dropped before the check, so a name can take its own code again; after a conflict the name
    // holds nothing.
    _registered.remove(name);
    const unsigned key = withoutMarker(code);
    const bool taken = _heldElsewhere.contains(key) || _registered.values().contains(key);
    _calls << QStringLiteral("register %1 %2 %3")
                  .arg(name, QString::number(key, 16), taken ? QStringLiteral("conflict") : QStringLiteral("ok"));
    if (taken)
        return false;
    _registered.insert(name, key);
    return true;
}

void FakeHotKeyService::unregisterHotKey(const QString &name)
{
    _calls << QStringLiteral("unregister %1").arg(name);
    _registered.remove(name);
}

void FakeHotKeyService::holdElsewhere(unsigned code)
{
    _heldElsewhere.insert(withoutMarker(code));
}
