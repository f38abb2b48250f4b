/*
 * Turns one loosely typed reply map into a typed record; a missing key gives an empty string,
 * false or 0 instead of an error.
 */
#include "DynamicItem.h"

tag_DYNAMIC gAppDynamicFromReply(const QVariantMap &item)
{
    tag_DYNAMIC record;
    record.remote_id = item.value(QStringLiteral("remote_id")).toString();
    record.user_id = item.value(QStringLiteral("user_id")).toString();
    record.user_name = item.value(QStringLiteral("user_name")).toString();
    // Read before the id, because this flag picks the key the id is taken from.
    record.obj_type = item.value(QStringLiteral("obj_type")).toBool();
    record.obj_id = item.value(record.obj_type ? QStringLiteral("parent_folder_id") : QStringLiteral("file_id"))
                        .toString();
    record.obj_name = item.value(QStringLiteral("obj_name")).toString();
    record.file_size = item.value(QStringLiteral("file_size")).toLongLong();
    record.create_date = item.value(QStringLiteral("create_timestamp")).toString().left(10);
    return record;
}
