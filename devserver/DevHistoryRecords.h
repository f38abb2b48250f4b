#pragma once

#include <QString>
#include <QtGlobal>

// Which of a reader's rows of one conversation a history page is cut from: the conversation
// with a partner (discussionId 0) or of a discussion, narrowed by a keyword, a sender and a
// first day.
struct DevHistoryFilter
{
    qint64 readerId = 0;
    qint64 partnerId = 0;
    qint64 discussionId = 0;
    QString keyword;      // a case-sensitive part of the content; empty: any
    qint64 senderId = -1; // -1: anyone
    QString fromDay;      // "yyyy-MM-dd": rows of that day and later; empty: any
};

// Where a history page lies: the newest rows, those right before or after an anchor row in
// time, or the oldest rows.
enum class DevHistoryGo { Newest, Before, After, Oldest };
