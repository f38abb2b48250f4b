#pragma once

#include <QString>
#include <QtGlobal>

// A discussion group whose messages reach its members' message boxes.
struct DevDiscussion
{
    qint64 id = 0;
    qint64 companyId = 0;
    QString name;
    int type = 2; // the session kind the client files discussion chats under
    qint64 ownerId = 0;
    qint64 circleId = 0;
    QString circleName;
    bool isValid() const { return id > 0; }
};

// One box of a user's message box: the unread messages of one sender (discussionId 0) or of
// one discussion, with the newest of them.
struct DevMessageBox
{
    qint64 fromUserId = 0;   // the newest message's sender
    qint64 discussionId = 0; // 0 for a one-to-one box
    int unread = 0;
    QString newestContent;
    QString newestTime;
};

// One message of a box, as the chat reads return it.
struct DevBoxMessage
{
    qint64 id = 0;
    qint64 fromUserId = 0;
    QString content;
    QString createTime;
    bool read = false;
};
