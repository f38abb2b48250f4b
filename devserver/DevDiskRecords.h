#pragma once

#include <QString>
#include <QtGlobal>

// One folder or file as the disk listings show it, with who made it and who changed it last.
// A creator or editor of 0 (items stored before they were recorded, circle folders made by
// the admin path) reads as the owner of the disk.
struct DevDiskEntry
{
    bool isFolder = false;
    qint64 id = 0;
    qint64 parentId = 0;
    QString name; // stored whole, extension included
    qint64 size = 0;
    int version = 0;
    QString md5;
    qint64 creatorId = 0;
    qint64 editorId = 0;
    QString created; // "yyyy-MM-dd hh:mm:ss"
    QString updated; // the same form
    bool isValid() const { return id > 0; }
};

// One item in the recycle bin of a disk (a folder with everything below it, or a file). The
// rows it was made of are kept with it, so that a restore gives the items their ids back.
struct DevBinEntry
{
    qint64 id = 0;
    qint64 diskId = 0;   // the root folder of the disk it was deleted from
    bool isFolder = false;
    qint64 itemId = 0;
    qint64 parentId = 0; // the folder it lay in
    QString folderPath;  // that folder's names from the disk's top, "/a/b" ("/" the top)
    QString name;
    qint64 size = 0;     // a folder: the files below it
    qint64 creatorId = 0;
    qint64 editorId = 0;
    QString created;
    QString updated;
    QString deleted;
    qint64 deletedBy = 0;
    bool isValid() const { return id > 0; }
};
