/*
 * Turns stored chat messages into the maps sent to a client, as one particular reader sees them. A
 * list is mapped message by message, and each message looks up its sender and its attachments in
 * the store and maps every attachment in turn. Names, sizes and rights are read from the store at
 * the time of the call, so the same message can look different later, once an item is renamed,
 * removed or no longer shared.
 */
#include "ChatMessageMaps.h"

#include "DevServerStore.h"
#include "ItemAccess.h"
#include "ItemName.h"

namespace {

QVariantList codesOf(const QStringList &rights)
{
    QVariantList codes;
    for (const QString &right : rights)
        codes.append(QVariantMap{{QStringLiteral("code"), right}});
    return codes;
}

} // namespace

QVariantMap ChatMessageMaps::message(DevServerStore &store, const DevUser &reader, const DevBoxMessage &message)
{
    const DevUser sender = store.user(message.fromUserId);
    QVariantList items;
    const QList<DevChatAttachment> attachments = store.chatAttachments(message.id);
    // The sender goes along because the rights an attachment gives are worked out from reader and
    // sender together.
    for (const DevChatAttachment &item : attachments)
        items.append(attachment(store, reader, message.fromUserId, item));
    return {{QStringLiteral("id"), QString::number(message.id)},
            {QStringLiteral("time"), message.createTime},
            {QStringLiteral("from_user_id"), QString::number(message.fromUserId)},
            {QStringLiteral("from_user_name"), sender.name},
            {QStringLiteral("photo"), sender.photo},
            {QStringLiteral("content"), message.content},
            {QStringLiteral("attachment"), items}};
}

QVariantList ChatMessageMaps::messages(DevServerStore &store, const DevUser &reader, const QList<DevBoxMessage> &list)
{
    QVariantList maps;
    for (const DevBoxMessage &message : list)
        maps.append(ChatMessageMaps::message(store, reader, message));
    return maps;
}

QVariantMap ChatMessageMaps::attachment(DevServerStore &store, const DevUser &reader, qint64 senderId,
                                        const DevChatAttachment &item)
{
    // Starts as the answer for an item that is gone: id "-1", no name, no codes, but still its
    // type. The early returns below send it as it is; for an item that exists, insert replaces
    // these values key by key.
    QVariantMap map{{QStringLiteral("id"), QStringLiteral("-1")},
                    {QStringLiteral("type"), item.isFolder ? QStringLiteral("folder") : QStringLiteral("file")},
                    {QStringLiteral("name"), QString()},
                    {QStringLiteral("ext_type"), QString()},
                    {QStringLiteral("size"), qlonglong(0)},
                    {QStringLiteral("permission_arr"), QVariantList()},
                    {QStringLiteral("is_from_group"), item.fromGroup},
                    {QStringLiteral("file_version"), 0},
                    {QStringLiteral("folder_remote_id"), QString()}};
    if (item.isFolder) {
        const DevFolder folder = store.folder(item.itemId);
        if (!folder.isValid())
            return map;
        map.insert(QStringLiteral("id"), QString::number(folder.id));
        map.insert(QStringLiteral("name"), folder.name);
        QStringList codes = ItemAccess::chatAttachmentCodes(store, reader, senderId, item);
        // An item that came through a share and has no codes of its own drops the list from
        // chatAttachmentCodes and takes the reader's present rights instead.
        if (item.viaShare && !item.hasCodes) {
            // A share's notice shows what the share gives, so nothing once it is withdrawn.
            codes = ItemAccess::rightsOn(store, reader, folder);
            // The dump code is added separately, on the strength of read access alone.
            if (ItemAccess::canReadFolder(store, reader, folder))
                codes.append(QStringLiteral("folder_dump"));
        }
        map.insert(QStringLiteral("permission_arr"), codesOf(codes));
        map.insert(QStringLiteral("folder_remote_id"), QString::number(folder.parentId));
        return map;
    }
    const DevFile file = store.file(item.itemId);
    if (!file.isValid())
        return map;
    // The stored name is sent in two parts: 白板.png goes out as name 白板 and ext_type png.
    const ItemName::Parts name = ItemName::split(file.name);
    map.insert(QStringLiteral("id"), QString::number(file.id));
    map.insert(QStringLiteral("name"), name.name);
    map.insert(QStringLiteral("ext_type"), name.extension);
    map.insert(QStringLiteral("size"), qlonglong(file.size));
    QStringList codes = ItemAccess::chatAttachmentCodes(store, reader, senderId, item);
    // The same rule as for folders above, with the file's own rights and file_dump; a change to
    // one branch usually belongs in the other.
    if (item.viaShare && !item.hasCodes) {
        codes = ItemAccess::rightsOnFile(store, reader, file);
        if (ItemAccess::canReadFile(store, reader, file))
            codes.append(QStringLiteral("file_dump"));
    }
    map.insert(QStringLiteral("permission_arr"), codesOf(codes));
    map.insert(QStringLiteral("file_version"), file.version);
    map.insert(QStringLiteral("folder_remote_id"), QString::number(file.folderId));
    return map;
}
