#include "DesktopLauncher.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDebug>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTimer>
#include <QUrl>

namespace {

// The desktop's openers, each a program and the arguments before the path, in the order
// they are tried: xdg-open passes the path on to the desktop's own opener where it knows
// the desktop; the others stand in where xdg-utils is not installed.
const QList<QStringList> &openers()
{
    static const QList<QStringList> list{{QStringLiteral("xdg-open")},
                                         {QStringLiteral("gio"), QStringLiteral("open")},
                                         {QStringLiteral("kde-open5")},
                                         {QStringLiteral("kde-open")}};
    return list;
}

// The file managers' common interface (Nautilus, Dolphin, Nemo, Thunar, Caja, PCManFM-Qt):
// activated on demand by the session bus where it is installed.
const QString kFileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString kFileManagerPath = QStringLiteral("/org/freedesktop/FileManager1");
// Long enough for a file manager that the bus has to start first.
constexpr int kShowItemsTimeoutMs = 15000;

} // namespace

DesktopLauncher *DesktopLauncher::open(const QString &path)
{
    auto *launcher = new DesktopLauncher(path);
    launcher->start();
    return launcher;
}

DesktopLauncher *DesktopLauncher::openWith(const QString &path, const DesktopApplication &application)
{
    auto *launcher = new DesktopLauncher(path);
    launcher->startWith(application);
    return launcher;
}

DesktopLauncher *DesktopLauncher::reveal(const QString &path)
{
    auto *launcher = new DesktopLauncher(path);
    launcher->startReveal();
    return launcher;
}

DesktopLauncher::DesktopLauncher(const QString &path)
    : _path(path)
{
}

void DesktopLauncher::start()
{
    for (const QStringList &opener : openers()) {
        const QString program = QStandardPaths::findExecutable(opener.first());
        if (program.isEmpty())
            continue;
        _process = new QProcess(this);
        // The opener may run the program it chose in its own foreground (xdg-open without a
        // known desktop): nothing of it is read, so nothing can fill a pipe and stall it.
        _process->setStandardInputFile(QProcess::nullDevice());
        _process->setStandardOutputFile(QProcess::nullDevice());
        _process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        connect(_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart)
                report(false, _process->errorString());
        });
        connect(_process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this,
                &DesktopLauncher::processEnded);
        // Absolute, so that it starts with "/" and is never taken for an option.
        _process->start(program, opener.mid(1) << QFileInfo(_path).absoluteFilePath());
        return;
    }
    report(false, QStringLiteral("no desktop opener is installed"));
}

void DesktopLauncher::startWith(const DesktopApplication &application)
{
    QStringList arguments = gAppExecArguments(application.exec, QFileInfo(_path).absoluteFilePath());
    if (arguments.isEmpty()) {
        report(false, QStringLiteral("the command line of %1 cannot be read: %2").arg(application.name, application.exec));
        return;
    }
    const QString program = QStandardPaths::findExecutable(arguments.takeFirst());
    if (program.isEmpty()) {
        report(false, QStringLiteral("the program of %1 is not installed").arg(application.name));
        return;
    }
    // Detached: an editor lives on after this launcher, and after the client too.
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    if (process.startDetached())
        report(true, QString());
    else
        report(false, QStringLiteral("%1 did not start: %2").arg(program, process.errorString()));
}

void DesktopLauncher::startReveal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        qInfo() << "no session bus to show" << _path << "in the file manager:" << bus.lastError().message();
        openParentFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kFileManagerService, kFileManagerPath, kFileManagerService,
                                                       QStringLiteral("ShowItems"));
    const QString uri = QUrl::fromLocalFile(QFileInfo(_path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    call << QStringList{uri} << QString();
    // Never waited for: the file manager may take its time to start, and the window's loop runs on.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, kShowItemsTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<> reply = *watcher;
        if (!reply.isError()) {
            report(true, QString());
            return;
        }
        qInfo() << "no file manager showed" << _path << ":" << reply.error().message();
        openParentFolder();
    });
}

void DesktopLauncher::openParentFolder()
{
    _path = QFileInfo(_path).absolutePath();
    start();
}

void DesktopLauncher::processEnded(int exitCode, QProcess::ExitStatus exitStatus)
{
    if (exitStatus == QProcess::NormalExit && exitCode == 0)
        report(true, QString());
    else
        report(false, QStringLiteral("%1 ended with %2").arg(_process->program()).arg(exitCode));
}

void DesktopLauncher::report(bool opened, const QString &why)
{
    if (_reported)
        return;
    _reported = true;
    if (!opened)
        qWarning() << "nothing opened" << _path << ":" << why;
    // From the event loop, never from inside open() (a launch can fail there already): the
    // caller connects to finished() once open() has returned.
    QTimer::singleShot(0, this, [this, opened] {
        emit finished(opened);
        deleteLater();
    });
}
