/*
 * Writes test files whose content and write time the caller controls. The two plain writers create
 * missing folders, the rewrite needs a file that is already there, and the generator makes
 * repeatable bytes to fill them with.
 */
#include "TestFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>

QString gTestWriteFile(const QString &folder, const QString &relative, const QByteArray &content)
{
    const QString path = QDir(folder).filePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return QString();
    return path;
}

bool gTestWriteAged(const QString &path, const QByteArray &content, int secondsAgo)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.flush())
        return false;
    return file.setFileTime(QDateTime::currentDateTime().addSecs(-secondsAgo), QFileDevice::FileModificationTime);
}

bool gTestRewriteInTheSameSecond(const QString &path, const QByteArray &content)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat before;
    if (::stat(native.constData(), &before) != 0)
        return false;
    QFile file(path);
    // Flushed before the time is set: bytes still in QFile's buffer would be written later and
    // move the time to now.
    if (!file.open(QIODevice::ReadWrite) || !file.resize(0) || file.write(content) != content.size() || !file.flush())
        return false;
    struct timespec times[2];
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = before.st_mtim.tv_sec;
    // Wraps within the second: 999999999 becomes 0 while the seconds stay, so the time still
    // differs from the old one.
    times[1].tv_nsec = (before.st_mtim.tv_nsec + 1) % 1000000000;
    return ::futimens(file.handle(), times) == 0;
}

QByteArray gTestUniqueContent(int serial, int size)
{
    // One is added so that serial 0 does not start from state 0; the odd factor keeps the start
    // states of different serials apart.
    quint32 state = quint32(serial + 1) * 2654435761u;
    QByteArray bytes(size, Qt::Uninitialized);
    for (char &byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}
