#pragma once

#include <QString>
#include <QtGlobal>

// One journalled change of a user's sync disk. Revisions count per user from 1.
struct DevSyncChange
{
    qint64 revision = 0;
    bool isFolder = false;
    qint64 itemId = 0;
    QString action; // "add", "update" (name or place), "modify" (new content), "delete"
};

// One item of a sync disk as the sync replies and the admin tree view describe it.
struct DevSyncItem
{
    bool isFolder = false;
    qint64 id = 0;
    qint64 parentId = 0;
    QString name;
    qint64 size = 0;
    int version = 0;
    QString md5;
    QString createTime; // "yyyy-MM-dd hh:mm:ss", local time
    bool isValid() const { return id > 0; }
};
