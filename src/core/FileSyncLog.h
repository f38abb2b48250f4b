#pragma once

#include <QMetaType>
#include <QString>

// One row of the sync log.
struct FileSyncLog
{
    enum State { Synced = 1, ConflictA = 2, ConflictB = 4, ConflictC = 8, SyncFailed = 16 };
    // The kind of action: an item created on one side and brought to the other, a changed
    // file transferred, or a deletion, rename or move from the server applied locally.
    enum Flag { NoRemoteAction = 0, Created = NoRemoteAction, ChangedFileTransferred = 1, Removed = 2, Renamed = 3,
                Moved = 4 };

    // The error of an item whose local path the file system cannot hold (gAppLocalPathFits).
    static QString pathTooLongError(bool isDir)
    {
        return isDir ? QStringLiteral("文件夹路径过长") : QStringLiteral("文件路径过长");
    }
    // The note of a file the server deleted while it held an edit made here: the edit went
    // up as a new file at its path.
    static QString editUploadedAsNewFileNote()
    {
        return QStringLiteral("服务端已删除，本地修改已作为新文件上传");
    }

    // The notes of a folder the walk leaves out (LeftOutFolders): one that holds another sync
    // folder's hidden folder, and one of the client's own folders.
    static QString otherSyncFolderNote() { return QStringLiteral("另一个同步盘，不同步"); }
    static QString clientOwnFolderNote() { return QStringLiteral("客户端自己的文件夹，不同步"); }
    // The note of a synced folder that came to hold another sync folder's hidden folder: it is
    // deleted on neither side.
    static QString syncedFolderBecameOtherSyncFolderNote()
    {
        return QStringLiteral("已成为另一个同步盘，不再同步；网盘上的内容保留");
    }
    // The note of such a folder deleted here: the server keeps it, and it is synced no longer.
    static QString leftOutFolderDeletedHereNote() { return QStringLiteral("已在本地删除，不再同步；网盘上的内容保留"); }
    // The note of an item named like a sync folder's hidden folder (".vek"), found here or on
    // the server, which the sync does not take.
    static QString hiddenFolderNameNote() { return QStringLiteral("名称“.vek”为同步盘保留，未同步"); }
    // The notes of an item the walk does not take: its name holds a character the disk does
    // not take, or it is a further name of a file the sync holds under another name (a hard
    // link), which its one file id cannot tell apart from that one.
    // The name is in the note: the log shows an item by the last name of its path, which for a
    // name holding "\" is only the part after it.
    static QString refusedCharacterNote(const QString &name, QChar character)
    {
        return QStringLiteral("名称“%1”含有网盘不支持的字符“%2”，未同步").arg(name, character);
    }
    static QString furtherNameOfFileNote() { return QStringLiteral("同一文件的另一个名称（硬链接），未同步"); }
    // The note of a file the walk does not send: the server takes no file without a suffix.
    static QString noSuffixNote() { return QStringLiteral("不能上传无后缀文件"); }
    // The note of a file the walk may not read (its permissions refuse this user): it is
    // sent once it can be read.
    static QString noReadPermissionNote() { return QStringLiteral("没有权限读取该文件"); }

    // The same file met with the same outcome and cause: the log keeps one such failure row.
    bool sameFileAndCause(const FileSyncLog &other) const
    {
        return item_path == other.item_path && state == other.state && error_desc == other.error_desc;
    }

    int id = 0;
    bool is_dir = false;
    QString item_path;
    int state = Synced;
    int flag = NoRemoteAction;
    QString error_desc;
    quint32 sync_timestamp = 0;
    // The row is an upload's: its item is the local file at item_path.
    bool upload = false;
};

Q_DECLARE_METATYPE(FileSyncLog)
