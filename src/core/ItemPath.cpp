/*
 * Turns local paths into item paths and back, and joins names from outside onto a folder, working
 * on the text alone without looking at the disk. The joins pass each name through gAppIsSafeName
 * before appending it, and the way from item path to local path ends in the same join. A refusal
 * is a null string, so callers must test the result before using it.
 */
#include "ItemPath.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

namespace {

const QChar kItemSeparator = QLatin1Char('\\');
// NAME_MAX and PATH_MAX (less the terminating NUL) of the file systems here.
constexpr int kMaxNameBytes = 255;
constexpr int kMaxPathBytes = 4095;

// A cleaned folder ends in "/" only when it is the root: "/" and "a" give "/a", not "//a".
QString appendName(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? QString(folder + name) : QString(folder + QLatin1Char('/') + name);
}

} // namespace

QString gAppCleanFolder(const QString &folder)
{
    QString cleaned = QDir::cleanPath(folder);
    if (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    return cleaned;
}

bool gAppIsSafeName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(kItemSeparator) && !name.contains(QChar(0));
}

bool gAppLocalPathFits(const QString &localPath)
{
    const QByteArray bytes = localPath.toUtf8();
    if (bytes.size() > kMaxPathBytes)
        return false;
    // The leading "/" of an absolute path gives an empty first piece, which passes.
    for (const QByteArray &name : bytes.split('/')) {
        if (name.size() > kMaxNameBytes)
            return false;
    }
    return true;
}

QString gAppJoinName(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || !gAppIsSafeName(name))
        return QString();
    return appendName(gAppCleanFolder(folder), name);
}

QString gAppJoinChecked(const QString &folder, const QString &relative)
{
    if (folder.isEmpty() || relative.isEmpty() || relative.startsWith(QLatin1Char('/'))
        || relative.startsWith(kItemSeparator))
        return QString();
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    QString joined = gAppCleanFolder(folder);
    // The split keeps empty pieces, so "a//b" and "a/" are refused by the name check instead of
    // being collapsed.
    for (const QString &name : relative.split(separators)) {
        if (!gAppIsSafeName(name))
            return QString();
        joined = appendName(joined, name);
    }
    return joined;
}

QString gAppItemPathFromLocal(const QString &syncDir, const QString &localPath)
{
    if (syncDir.isEmpty() || localPath.isEmpty())
        return QString();
    const QString folder = gAppCleanFolder(syncDir);
    const QString path = QDir::cleanPath(localPath);
    if (path == folder)
        return QString(kItemSeparator);
    // The prefix ends in "/" so that "/home/sync2" is not taken for a place inside "/home/sync".
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : QString(folder + QLatin1Char('/'));
    if (!path.startsWith(prefix))
        return QString();
    const QString relative = path.mid(prefix.size());
    // Such a name would read as two levels on the way back: a file "a\b" would become "b" in
    // folder "a".
    if (relative.contains(kItemSeparator))
        return QString();
    // With the folder "/home/sync", "/home/sync/a/b.txt" gives "\a\b.txt".
    return kItemSeparator + QString(relative).replace(QLatin1Char('/'), kItemSeparator);
}

QString gAppLocalPathFromItem(const QString &syncDir, const QString &itemPath)
{
    if (syncDir.isEmpty() || !itemPath.startsWith(kItemSeparator))
        return QString();
    const QString relative = itemPath.mid(1);
    if (relative.isEmpty())
        return gAppCleanFolder(syncDir);
    // gAppJoinChecked would split at "/" too, and "\a/b" would then map back to a different item
    // path, "\a\b".
    if (relative.contains(QLatin1Char('/')))
        return QString();
    return gAppJoinChecked(syncDir, relative);
}
