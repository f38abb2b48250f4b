#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <functional>

class FileTransferTaskQueue;
class SessionModel;
struct FileTransferTask;

// Sends finished chat uploads into their chats. A file or folder sent into a chat is first
// uploaded through the transfer queue; the message that carries it goes when the upload ends,
// which may be after the window it was sent from has closed, so this lives with the login (made
// by the session with its transfer queue) rather than with a window. The window that shows a
// chat lends its model, so a message into that chat appears there at once. GUI thread.
class ChatUploadSender : public QObject
{
    Q_OBJECT
public:
    explicit ChatUploadSender(FileTransferTaskQueue *queue, QObject *parent = nullptr);
    ~ChatUploadSender() override;

    // The signed-in session's, or null.
    static ChatUploadSender *ofSession();

    // An upload from a chat: its task carries the session id (uid) and a tag "id|seconds"
    // (sessionid).
    static bool isChatUpload(const FileTransferTask &task);

    // The uploads of the batch of that tag go into this session (its map), whichever chat is
    // shown when they end. A batch not remembered goes into the chat of its stored recent session.
    void rememberBatch(const QString &tag, const QVariantMap &session);

    // The model of the chat a window shows, when it shows that session, else null; asked only
    // while the owner (the window) lives.
    using ShownChatModel = std::function<SessionModel *(const QString &sessionId)>;
    void setShownChat(QObject *owner, ShownChatModel modelOf);

    // The model that sent into that chat while it was not shown; null when none was needed.
    SessionModel *sendOnlyModel(const QString &sessionId) const { return _sendOnlyModels.value(sessionId); }

private:
    void transferStateChanged(const FileTransferTask &task);
    QVariantMap sessionOfUpload(const FileTransferTask &task) const;
    SessionModel *sendingModelOf(const QString &sessionId, const QVariantMap &session);
    void sendIntoSession(const QString &sessionId, const QVariantMap &session, const QVariantList &files,
                         const QVariantList &folders, bool resetOnNextLoad);

    // Sessions of the batches started, by tag.
    QHash<QString, QVariantMap> _batchSessions;
    // Models that only send, one per session not shown when its upload ended; children.
    QHash<QString, SessionModel *> _sendOnlyModels;
    // Tags of folder uploads already sent into their chat.
    QSet<QString> _sentFolders;
    QPointer<QObject> _shownChatOwner;
    ShownChatModel _shownChatModel;
};

// The attachment a finished chat upload sends: a folder {"remote_id", "type", "name"} or a file
// {"remote_id", "size", "type", "name" (without the last extension), "ext_type" (only when the
// name has a ".")}, named after the last component of the task's path, or after the free name
// it was stored under at its target.
QVariantMap gAppChatAttachmentOfTask(const FileTransferTask &task);
// The folder item of a finished folder upload from its group key ("tag|remote id|name"); an
// empty map for a key without both.
QVariantMap gAppChatFolderOfGroupKey(const QString &groupKey);
