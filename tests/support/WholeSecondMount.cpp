#include "WholeSecondMount.h"

#include <QFile>
#include <QProcess>

#include <sys/mount.h>
#include <unistd.h>

namespace {

// The command's output where it failed, empty where it ran well.
QString failureOf(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString output = QString::fromLocal8Bit(process.readAll()).trimmed();
        return program + QStringLiteral(": ") + (output.isEmpty() ? process.errorString() : output);
    }
    return QString();
}

} // namespace

WholeSecondMount::WholeSecondMount(const QString &folder)
    : _folder(folder)
{
    if (::geteuid() != 0) {
        _reason = QStringLiteral("a file system of whole seconds is loop-mounted only as root");
        return;
    }
    const QString image = _imageFolder.filePath(QStringLiteral("whole-seconds.img"));
    QFile file(image);
    if (!file.open(QIODevice::WriteOnly) || !file.resize(32 << 20)) {
        _reason = QStringLiteral("no image file for a file system of whole seconds: %1").arg(file.errorString());
        return;
    }
    file.close();
    // Small inodes have no room for the nanoseconds of a time.
    _reason = failureOf(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), QStringLiteral("-F"), QStringLiteral("-I"),
                                                      QStringLiteral("128"), image});
    if (_reason.isEmpty())
        _reason = failureOf(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"), image, folder});
    _mounted = _reason.isEmpty();
    // Nothing of the file system's own shows in the folder.
    if (_mounted)
        ::rmdir(QFile::encodeName(folder + QStringLiteral("/lost+found")).constData());
}

WholeSecondMount::~WholeSecondMount()
{
    // Detached even while a file is still open in it; the loop device goes with the last user.
    if (_mounted)
        ::umount2(QFile::encodeName(_folder).constData(), MNT_DETACH);
}
