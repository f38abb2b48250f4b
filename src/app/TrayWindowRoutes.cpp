#include "TrayWindowRoutes.h"

#include "BaseDialog.h"

#include <QDebug>
#include <QWidget>

namespace TrayWindowRoutes {

const char *const kMainWindow = "CircleDiskDialog";
const char *const kSenderView = "SomeoneShareDialog";

namespace {

// The one place that hands a window request on; until the window registry is in, every kind
// is refused.
bool route(const QString &kind, const QVariantMap &arguments)
{
    qWarning() << "no window is registered for" << kind << arguments;
    return false;
}

QWidget *build(const QString &kind, const QVariantMap &arguments)
{
    qWarning() << "no window is registered for" << kind << arguments;
    return nullptr;
}

} // namespace

bool openTransferList(int listIndex)
{
    return route(QString::fromLatin1(kMainWindow),
                 {{QStringLiteral("page"), QStringLiteral("transfers")}, {QStringLiteral("listIndex"), listIndex}});
}

bool openChat(const QString &sessionId)
{
    return route(QString::fromLatin1(kMainWindow),
                 {{QStringLiteral("page"), QStringLiteral("chat")}, {QStringLiteral("sessionId"), sessionId}});
}

void reloadRecentSessionsIfOpen()
{
    if (!BaseDialog::findDialog(QString::fromLatin1(kMainWindow)))
        return;
    route(QString::fromLatin1(kMainWindow), {{QStringLiteral("reloadRecentSessions"), true}});
}

QWidget *createSenderView(const QString &name, const QString &sharerId)
{
    return build(QString::fromLatin1(kSenderView),
                 {{QStringLiteral("name"), name}, {QStringLiteral("sharerId"), sharerId}});
}

void markSenderMessagesRead(QWidget *senderView)
{
    if (senderView)
        QMetaObject::invokeMethod(senderView, "markMessagesRead");
}

} // namespace TrayWindowRoutes
