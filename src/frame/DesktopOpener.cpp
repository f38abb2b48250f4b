#include "DesktopOpener.h"

#include "BaseMessageBox.h"
#include "DesktopLauncher.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QWidget>

namespace {

void tellNotOpened(const QString &path, QWidget *owner)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString text = QStringLiteral("没有找到能打开它的程序：\n%1").arg(shown);
    const int answer = BaseMessageBox::showMessage(text, QString(), QStringLiteral("复制路径"), QStringLiteral("关 闭"),
                                                   QString(), 0, owner);
    if (answer == 1)
        QGuiApplication::clipboard()->setText(shown);
}

} // namespace

DesktopLauncher *DesktopOpener::open(const QString &path, QWidget *owner)
{
    DesktopLauncher *launcher = DesktopLauncher::open(path);
    const QPointer<QWidget> guard(owner);
    // Queued: the box runs its own loop, which must not run inside the launcher's signal.
    QObject::connect(
        launcher, &DesktopLauncher::finished, QCoreApplication::instance(),
        [path, guard](bool opened) {
            if (!opened)
                tellNotOpened(path, guard.data());
        },
        Qt::QueuedConnection);
    return launcher;
}
