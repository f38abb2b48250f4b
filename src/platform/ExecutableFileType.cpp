#include "ExecutableFileType.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>
#include <QStringList>

namespace {

// Types whose opening runs the file's contents; a type that inherits one of them (a shell
// script is a text/plain too, but also an application/x-shellscript) counts as well.
const QStringList &runnableTypes()
{
    static const QStringList types{
        QStringLiteral("application/x-executable"),     QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"), QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),        QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload"),     QStringLiteral("text/x-python"),
        QStringLiteral("text/x-perl"),                  QStringLiteral("application/x-perl"),
        QStringLiteral("application/x-ruby"),           QStringLiteral("application/javascript"),
        QStringLiteral("application/x-java-archive"),   QStringLiteral("application/java-archive"),
        QStringLiteral("application/vnd.appimage"),     QStringLiteral("application/x-iso9660-appimage"),
        QStringLiteral("application/x-msi"),            QStringLiteral("application/x-ms-shortcut")};
    return types;
}

// Suffixes that desktops and interpreters run whatever the content looks like.
bool hasRunnableSuffix(const QFileInfo &info)
{
    static const QStringList suffixes{QStringLiteral("sh"),  QStringLiteral("bash"),    QStringLiteral("desktop"),
                                      QStringLiteral("run"), QStringLiteral("bin"),     QStringLiteral("exe"),
                                      QStringLiteral("bat"), QStringLiteral("cmd"),     QStringLiteral("com"),
                                      QStringLiteral("msi"), QStringLiteral("py"),      QStringLiteral("pl"),
                                      QStringLiteral("rb"),  QStringLiteral("jar"),     QStringLiteral("appimage")};
    return suffixes.contains(info.suffix(), Qt::CaseInsensitive);
}

bool isRunnableType(const QMimeType &type)
{
    if (!type.isValid())
        return false;
    for (const QString &runnable : runnableTypes()) {
        if (type.inherits(runnable))
            return true;
    }
    return false;
}

// The desktop's file manager runs a file with an execute bit when it is opened, whatever it
// holds (a file system without permissions marks every file so: then every file asks).
bool hasExecuteBit(const QFileInfo &info)
{
    return info.isFile() && (info.permissions() & (QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther));
}

bool startsWithInterpreterLine(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.read(2) == "#!";
}

} // namespace

bool gAppIsExecutableType(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return false; // a folder named "tools.bin" opens in the file manager
    if (hasRunnableSuffix(info) || hasExecuteBit(info))
        return true;
    const QMimeDatabase database;
    // The content and the name are asked apart: a script named "notes.txt" and a program
    // named like a picture both count.
    return isRunnableType(database.mimeTypeForFile(info, QMimeDatabase::MatchContent))
        || isRunnableType(database.mimeTypeForFile(info, QMimeDatabase::MatchExtension))
        || startsWithInterpreterLine(path);
}
