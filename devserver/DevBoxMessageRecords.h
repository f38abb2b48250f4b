#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// A discussion group whose messages reach its members' message boxes.
struct DevDiscussion
{
    qint64 id = 0;
    qint64 companyId = 0;
    QString name;
    int type = 0; // 0 a discussion, 10 and 11 the kinds made from a circle
    qint64 ownerId = 0;
    qint64 circleId = 0;
    QString circleName;
    bool isClosed = false;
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

// A cloud item a chat message carries.
struct DevChatAttachment
{
    DevChatAttachment() = default;
    DevChatAttachment(qint64 item, bool folder, bool group)
        : itemId(item)
        , isFolder(folder)
        , fromGroup(group)
    {
    }

    qint64 itemId = 0;
    bool isFolder = false;
    bool fromGroup = false; // sent from a circle disk
    bool viaShare = false;  // announces a share: shows the item, grants no reading (the share row does)
    // The reader's permission codes for it as set through the admin path; without them
    // (hasCodes false) the defaults of ItemAccess::chatAttachmentCodes apply.
    QStringList codes;
    bool hasCodes = false;
};

// One message as its sender posts it, to a partner (discussionId 0) or to a discussion.
struct DevChatPost
{
    qint64 senderId = 0;
    qint64 partnerId = 0;
    qint64 discussionId = 0;
    QString content;
    QString createTime; // empty: now
    QString recordId;   // the client's id of the send, so a repeated send stores nothing new
    bool readByRecipients = false; // history seeded as already read
    QList<DevChatAttachment> attachments;
};

// One of a reader's one-to-one correspondents and when they last exchanged a message.
struct DevChatPartner
{
    qint64 userId = 0;
    QString newestTime;
    qint64 newestRowId = 0;
};

// Where a reader stands in a discussion.
enum class DevMembership { None, Present, Left };

// A discussion as its member lists it, with his unread messages in it.
struct DevDiscussionRow
{
    DevDiscussion discussion;
    int newCount = 0;
};
