/*
 * Replays the recorded folder moves over a path under a mutex, each on the result of the one
 * before: after \a to \b and \b to \c, \a\x gives \c\x.
 */
#include "LocalFolderMoves.h"

namespace {

// The path with the folder old replaced by now, when it is old or lies in it; null otherwise.
QString rebased(const QString &path, const QString &old, const QString &now)
{
    if (path == old)
        return now;
    // The path is longer than old here, so at() stays in range; the separator test keeps \ab from
    // matching \a.
    if (path.startsWith(old) && path.at(old.size()) == QLatin1Char('\\'))
        return now + path.mid(old.size());
    return QString();
}

} // namespace

void LocalFolderMoves::record(const QString &newItemPath, const QString &oldItemPath)
{
    if (newItemPath.isEmpty() || oldItemPath.isEmpty() || newItemPath == oldItemPath)
        return;
    QMutexLocker lock(&_mutex);
    _moves.append({oldItemPath, newItemPath});
}

void LocalFolderMoves::clear()
{
    QMutexLocker lock(&_mutex);
    _moves.clear();
}

QString LocalFolderMoves::movedPathOf(const QString &itemPath) const
{
    QString path = itemPath;
    {
        QMutexLocker lock(&_mutex);
        for (const QPair<QString, QString> &move : _moves) {
            const QString moved = rebased(path, move.first, move.second);
            if (!moved.isNull())
                path = moved;
        }
    }
    // A folder moved away and back again also gives null.
    return path == itemPath ? QString() : path;
}
