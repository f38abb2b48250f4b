#pragma once

#include <QList>
#include <QMetaType>
#include <QString>

// One recent chat session as table recent_session keeps it.
struct RecentSessionRecord
{
    QString session_id;
    QString session_name;
    QString session_photo;
    QString owner_id;
    QString circle_id;
    QString circle_name;
    int unread = 0;
    int type = 0;
    quint32 update_time = 0;
};

using RecentSessionRecordList = QList<RecentSessionRecord>;

Q_DECLARE_METATYPE(RecentSessionRecord)
