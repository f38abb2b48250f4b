#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// Changes a sync tree the way a user would, so that a sync test reads the same whichever
// side it changes (the local folder, or the server). Paths are relative to the tree's top,
// "/" between names ("docs/plan.txt"); every call answers whether the change was made.
class SyncTreeModifier
{
public:
    virtual ~SyncTreeModifier() = default;

    // A new file with the content (the folders on its way are made too).
    virtual bool create(const QString &path, const QByteArray &content) = 0;
    virtual bool createFolder(const QString &path) = 0;
    // Replaces the content of an existing file in place.
    virtual bool write(const QString &path, const QByteArray &content) = 0;
    virtual bool append(const QString &path, const QByteArray &content) = 0;
    // A new name in the same folder.
    virtual bool rename(const QString &path, const QString &newName) = 0;
    // Into another folder ("" for the top), keeping the name.
    virtual bool move(const QString &path, const QString &newFolder) = 0;
    virtual bool remove(const QString &path) = 0;
    virtual bool setTime(const QString &path, const QDateTime &modified) = 0;
};
