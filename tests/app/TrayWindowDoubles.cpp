/*
 * Registers both window kinds with callbacks that capture this and write into the object's lists.
 * The destructor therefore unregisters them, which happens before the lists themselves are
 * destroyed.
 */
#include "TrayWindowDoubles.h"

#include "WindowRegistry.h"

#include <QDialog>

// Views existing now: raised by the constructor, lowered by the destructor.
int SenderViewDouble::live = 0;

SenderViewDouble::SenderViewDouble(const QString &id)
    : sharerId(id)
{
    ++live;
}

SenderViewDouble::~SenderViewDouble()
{
    --live;
}

TrayWindowDoubles::TrayWindowDoubles()
    : _answer([](QDialog *) { return 0; })
{
    WindowRegistry::registerKind(
        QStringLiteral("CircleDiskDialog"), [](const QVariantMap &) -> QWidget * { return new QDialog; },
        [this](QWidget *, const QVariantMap &arguments) { mainWindows.append(arguments); });
    WindowRegistry::registerKind(QStringLiteral("SomeoneShareDialog"), [this](const QVariantMap &arguments) -> QWidget * {
        auto *view = new SenderViewDouble(arguments.value(QStringLiteral("sharerId")).toString());
        // The list holds QPointers, so a deleted view leaves a null entry and the size still
        // counts the views built.
        senderViews.append(view);
        return view;
    });
}

TrayWindowDoubles::~TrayWindowDoubles()
{
    WindowRegistry::unregisterKind(QStringLiteral("CircleDiskDialog"));
    WindowRegistry::unregisterKind(QStringLiteral("SomeoneShareDialog"));
}
