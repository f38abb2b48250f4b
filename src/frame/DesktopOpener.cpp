#include "DesktopOpener.h"

#include "BaseMessageBox.h"
#include "DesktopLauncher.h"
#include "ExecutableFileType.h"
#include "OpenWithChooser.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QPointer>
#include <QWidget>

namespace {

// Narrower than the box's text, whose font may differ a little from the application's.
constexpr int kLineWidth = 260;

// Adds a piece of the path to the last line, or to a new one where it does not fit; a name
// too long for a line of its own is cut where the line is full.
void addPiece(QStringList &lines, QString piece, const QFontMetrics &metrics)
{
    if (!lines.last().isEmpty() && metrics.horizontalAdvance(lines.last() + piece) > kLineWidth)
        lines << QString();
    while (metrics.horizontalAdvance(piece) > kLineWidth) {
        int count = 1;
        while (count < piece.size() && metrics.horizontalAdvance(piece.left(count + 1)) <= kLineWidth)
            ++count;
        if (piece.at(count - 1).isHighSurrogate())
            ++count;
        lines.last() += piece.left(count);
        piece.remove(0, count);
        lines << QString();
    }
    lines.last() += piece;
}

// The path in lines that fit the box, broken after a separator where possible: the box grows
// by the lines it is given, so the whole path shows.
QString inLines(const QString &path)
{
    const QFontMetrics metrics(QApplication::font());
    QStringList lines{QString()};
    QString piece;
    for (const QChar c : path) {
        piece += c;
        if (c == QDir::separator()) {
            addPiece(lines, piece, metrics);
            piece.clear();
        }
    }
    addPiece(lines, piece, metrics);
    return lines.join(QLatin1Char('\n'));
}

void tellNotOpened(const QString &path, QWidget *owner)
{
    const QString shown = QDir::toNativeSeparators(path);
    const QString text = QStringLiteral("没有找到能打开它的程序：\n%1").arg(inLines(shown));
    const int answer = BaseMessageBox::showMessage(text, QString(), QStringLiteral("复制路径"), QStringLiteral("关 闭"),
                                                   QString(), 0, owner);
    if (answer == 1)
        QApplication::clipboard()->setText(shown);
}

// Opening a program, a script or a desktop entry runs it: the user says so first.
bool mayOpen(const QString &path, QWidget *owner)
{
    if (!gAppIsExecutableType(path))
        return true;
    const QString text = QStringLiteral("“%1”是程序或脚本，打开它会运行其中的命令。确定要打开吗？").arg(QFileInfo(path).fileName());
    if (BaseMessageBox::confirm(text, owner))
        return true;
    qInfo() << "not opened: the user declined to run" << path;
    return false;
}

// Runs onFailure(owner, or null once the window has gone) when the launch fails. Queued: a
// box runs its own loop, which must not run inside the launcher's signal.
template<typename OnFailure>
DesktopLauncher *whenNotOpened(DesktopLauncher *launcher, QWidget *owner, OnFailure onFailure)
{
    const QPointer<QWidget> guard(owner);
    QObject::connect(
        launcher, &DesktopLauncher::finished, QApplication::instance(),
        [guard, onFailure](bool opened) {
            if (!opened)
                onFailure(guard.data());
        },
        Qt::QueuedConnection);
    return launcher;
}

DesktopLauncher *launchChosen(const QString &path, QWidget *owner)
{
    const std::optional<DesktopApplication> application = OpenWithChooser::choose(path, owner);
    if (!application)
        return nullptr;
    const QString name = application->name;
    return whenNotOpened(DesktopLauncher::openWith(path, *application), owner, [name](QWidget *window) {
        BaseMessageBox::critical(QStringLiteral("“%1”没有启动。").arg(name), window);
    });
}

} // namespace

DesktopLauncher *DesktopOpener::open(const QString &path, QWidget *owner)
{
    if (!mayOpen(path, owner))
        return nullptr;
    return whenNotOpened(DesktopLauncher::open(path), owner, [path](QWidget *window) { tellNotOpened(path, window); });
}

DesktopLauncher *DesktopOpener::openWith(const QString &path, QWidget *owner)
{
    if (!mayOpen(path, owner))
        return nullptr;
    return launchChosen(path, owner);
}

void DesktopOpener::openOrChoose(const QString &path, QWidget *owner)
{
    if (!mayOpen(path, owner))
        return;
    whenNotOpened(DesktopLauncher::open(path), owner, [path](QWidget *window) { launchChosen(path, window); });
}

DesktopLauncher *DesktopOpener::reveal(const QString &path, QWidget *owner)
{
    const QString folder = QFileInfo(path).absolutePath();
    return whenNotOpened(DesktopLauncher::reveal(path), owner, [folder](QWidget *window) { tellNotOpened(folder, window); });
}
