#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// A folder of a personal disk or of a circle disk; a disk's root has parent 0 and an empty
// name. Circle folders belong to no user (owner 0) but to their circle.
struct DevFolder
{
    qint64 id = 0;
    qint64 ownerId = 0;
    qint64 parentId = 0;
    QString name;
    qint64 circleId = 0;
    QString created; // "yyyy-MM-dd hh:mm:ss"
    bool isValid() const { return id > 0; }
};

// A folder id as a request gives it: "-1" (and nothing) names the top folder of the disk,
// topId.
inline qint64 devFolderIdOf(const QString &text, qint64 topId)
{
    return text.isEmpty() || text == QLatin1String("-1") ? topId : text.toLongLong();
}

// A file and its current version; version 0 while its first upload is still under way.
struct DevFile
{
    qint64 id = 0;
    qint64 folderId = 0;
    qint64 ownerId = 0;
    QString name;
    qint64 size = 0;
    int version = 0;
    QString md5;
    QString created; // "yyyy-MM-dd hh:mm:ss"
    bool isValid() const { return id > 0; }
};

// What a member may do on his circle's disk besides reading it. Stored as its number in
// circle_member.permission, so the values never change.
enum class DevCirclePermission : int { Read = 0, Upload = 1, Edit = 2 };

// A member of a circle as the admin path seeds it; members seeded without a permission read only.
// rights names the member's permission codes one by one ("file_prev", "file_download",
// "folder_upload", "clear_recycle", ...); empty: the codes of his permission (ItemAccess).
struct DevCircleMember
{
    qint64 userId = 0;
    DevCirclePermission permission = DevCirclePermission::Read;
    QStringList rights;
};

// A circle: a group of users of one company with a disk of its own.
struct DevCircle
{
    qint64 id = 0;
    qint64 companyId = 0;
    QString name;
    qint64 rootFolderId = 0;
    int type = 0; // 0 an organisation circle, 1 a group circle
    bool isValid() const { return id > 0; }
};

// One kept version of a file; its content is the content file named by md5.
struct DevFileVersion
{
    qint64 fileId = 0;
    int version = 0;
    qint64 size = 0;
    QString md5;
    QString created; // "yyyy-MM-dd hh:mm:ss"
    bool isValid() const { return fileId > 0 && version > 0; }
};

// An upload under way: the blocks received so far live in a part file of its own.
struct DevUpload
{
    qint64 id = 0;
    qint64 userId = 0;
    qint64 folderId = 0;
    qint64 fileId = 0;
    QString name;
    qint64 size = 0;
    QString md5;
    qint64 blockSize = 0;
    // Asked for by a sync client (and not by the user's own upload of a file, a chat's included).
    bool fromSync = false;
    bool isValid() const { return id > 0; }
};
