#pragma once

#include "DevBoxMessageRecords.h"
#include "DevRecords.h"

#include <QVariantMap>

class DevServerStore;

// A stored chat message as the conversation pages and the send replies list it, seen by one
// reader: {"id", "time" ("yyyy-MM-dd hh:mm:ss"), "from_user_id", "from_user_name", "photo",
// "content" (plain text), "attachment": [item, ...]}; an item is {"id" ("-1" when gone),
// "type" ("file"|"folder"), "name" (a file's without its extension), "ext_type", "size",
// "permission_arr" ([{"code"}, ...] as ItemAccess::chatAttachmentCodes gives them),
// "is_from_group", "file_version", "folder_remote_id" (its folder)}; a file's "name" and
// "ext_type" joined by a full stop give its stored name (ItemName::split).
class ChatMessageMaps
{
public:
    static QVariantMap message(DevServerStore &store, const DevUser &reader, const DevBoxMessage &message);
    static QVariantList messages(DevServerStore &store, const DevUser &reader, const QList<DevBoxMessage> &list);

private:
    static QVariantMap attachment(DevServerStore &store, const DevUser &reader, qint64 senderId,
                                  const DevChatAttachment &item);
};
