#pragma once

#include <QMetaType>
#include <QPixmap>
#include <QString>
#include <QVariantMap>

// One entry of the shared-with-me feed, by value: the feed model builds it from a reply item,
// the feed view draws a row from it and hands it to the main window, which opens, previews,
// downloads or saves the item. A date header of the feed is a default record whose only
// member set is create_date.
struct tag_DYNAMIC
{
    QString remote_id; // id of the feed entry; empty in a date header
    QString user_id;   // the sharer's user id
    QString user_name; // the sharer's display name
    QString obj_id;    // the id the shared folder or file is opened, previewed or downloaded under
    QString obj_name;  // name of the shared file or folder
    QPixmap thumb;     // the 47 x 47 picture beside the name, built by the model
    bool obj_type = false; // true: a folder; false: a file
    qint64 file_size = 0;  // size in bytes
    QString create_date;   // the share date "yyyy-MM-dd": the grouping key and the badge's text
};

Q_DECLARE_METATYPE(tag_DYNAMIC)

// The record of one "dynamic_info" item of the feed's reply (thumb left null). A folder is
// opened under its own id, which the server sends as "parent_folder_id"; a file under
// "file_id". The date is the first ten characters of "create_timestamp".
tag_DYNAMIC gAppDynamicFromReply(const QVariantMap &item);
