#pragma once

#include <QtGlobal>
#include <qnamespace.h>

// The item-data roles of the client's models by name. The roles were numbered from the
// user role when it was 32, so each is written as that number and placed the same distance
// above Qt::UserRole; code uses the names, never the numbers.
namespace ItemDataRole {

constexpr int fromNumber(int number)
{
    return Qt::UserRole + (number - 32);
}

// Rows that stand for a record of the server (chat sessions, contacts, discussions, members).
constexpr int RowId = fromNumber(33);  // the row's id as text (a chat message row: its sender's)
constexpr int RowMap = fromNumber(41); // the whole row as a QVariantMap
constexpr int RowIcon = fromNumber(35); // a discussion row's icon (QPixmap)
constexpr int PickerIsGroup = fromNumber(38); // bool: an organisation entry or a circle row of the picker trees
constexpr int ExpressionCode = Qt::SizeHintRole; // 13: an emoticon cell's code (the grid's cells have fixed sizes)
constexpr int SessionIsFriend = fromNumber(49); // a chat's partner is a friend (the session's "is_friend")

// The share pages: a sharee of an item, the items shared with the user.
constexpr int SharerName = fromNumber(34);      // the sharee's name; the shared-items listing's display text again
constexpr int SharerSignature = fromNumber(36); // the sharee's signature
constexpr int SharedDiskType = fromNumber(38);  // the shared item's "disk_type"

// The tray's message list and its failed-transfer rows.
constexpr int TrayTitle = fromNumber(33);
constexpr int TrayCount = fromNumber(34);
constexpr int TrayId = fromNumber(35);
constexpr int TrayContent = fromNumber(36);
constexpr int TrayIsDiscussion = fromNumber(37);

// The company list of the company choice.
constexpr int CompanyId = fromNumber(33);

// The cloud-folder listings (the file lists of the cloud-disk page and the folder pickers).
constexpr int CloudItemId = fromNumber(33);       // server id of the item
constexpr int CloudIsFolder = fromNumber(37);     // bool: the item is a folder
constexpr int CloudSize = fromNumber(39);         // qint64: size in bytes
constexpr int CloudChecksum = fromNumber(40);     // checksum text
constexpr int CloudVersion = fromNumber(42);      // uint: file version
constexpr int CloudPermissions = fromNumber(43);  // QVariantList of maps with a "code"
constexpr int CloudModifiedTime = fromNumber(46); // modification time text from the server
constexpr int CloudToolTip = fromNumber(50);      // tool-tip text a delegate shows itself

// The items of a recycle bin answer the listing roles above and these.
constexpr int RecycleDisplay = fromNumber(34);   // the display text again
constexpr int CloudOwnerName = fromNumber(44);   // display name of the creator
constexpr int CloudLastEditor = fromNumber(45);  // display name of the last editor
constexpr int CloudCreatedTime = fromNumber(47); // creation time text from the server
constexpr int CloudUpdatedTime = fromNumber(48); // last modification time text from the server

// The transfer lists: these roles are absolute numbers, not counted from the user role.
enum TransferItemRole {
    ProgressRole = 10033,       // progress percent (int, or double above 100 bytes)
    ActionIconRole = 10034,     // the first action button's icon (start or pause)
    TaskStateRole = 10035,      // FileTransferTask::State
    ErrorTextRole = 10036,      // the failure text
    FolderProgressRole = 10037, // "done/total" text of a folder row
    FolderRowRole = 10038,      // bool: the row groups a folder's files
    LocalPathRole = 10039,      // the task's local path
    MissingItemRole = 10040,    // bool: the local file or folder was reported missing
    TaskIdRole = 10041          // the task's id
};

// The sync filter list of the preferences.
constexpr int FilterFormatText = fromNumber(34);   // the format, ".exe"
constexpr int FilterIsServerRow = fromNumber(38);  // bool: the server prescribes the format (read-only)

// The sync log lists: the record's id (int).
constexpr int SyncLogId = fromNumber(33);

} // namespace ItemDataRole
