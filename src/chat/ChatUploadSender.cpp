/*
 * Turns ended chat uploads into chat messages. Each state change the transfer queue reports is
 * filtered, shaped into a file or folder item, matched with the session its batch was started
 * from, and sent through a SessionModel: the one a window lends for the chat it shows, or a
 * send-only one kept here. The batch sessions, the send-only models and the tags of folders
 * already sent live in memory as long as the sender does. For a batch that was not remembered, the
 * session is rebuilt from the user database.
 */
#include "ChatUploadSender.h"

#include "FileTransferTask.h"
#include "FileTransferTaskQueue.h"
#include "RecentSessionModel.h"
#include "SessionModel.h"
#include "SessionServices.h"
#include "UserDatabase.h"
#include "UserManager.h"

#include <algorithm>

namespace {

QVariantMap sessionMapOfRecord(const RecentSessionRecord &record)
{
    QVariantMap map{{QStringLiteral("id"), record.session_id}, {QStringLiteral("name"), record.session_name}};
    // An empty owner or circle id leaves its key out, so a lookup finds it absent rather than
    // blank.
    if (!record.owner_id.isEmpty())
        map.insert(QStringLiteral("owner_id"), record.owner_id);
    if (!record.circle_id.isEmpty())
        map.insert(QStringLiteral("circle_id"), record.circle_id);
    map.insert(QStringLiteral("type"), record.type);
    return map;
}

QString lastPathComponent(const QString &path)
{
    // A missing separator counts as -1, so a bare name is returned whole; in "C:\docs/a.txt" the
    // later cut, at 7, wins and gives "a.txt".
    const int cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

} // namespace

ChatUploadSender::ChatUploadSender(FileTransferTaskQueue *queue, QObject *parent)
    : QObject(parent)
{
    // Without a queue nothing is ever reported, yet batches can still be remembered.
    if (queue)
        connect(queue, &FileTransferTaskQueue::stateChanged, this, &ChatUploadSender::transferStateChanged);
}

ChatUploadSender::~ChatUploadSender() = default;

ChatUploadSender *ChatUploadSender::ofSession()
{
    SessionServices *services = SessionServices::installed();
    return services ? qobject_cast<ChatUploadSender *>(services->chatUploadSender()) : nullptr;
}

bool ChatUploadSender::isChatUpload(const FileTransferTask &task)
{
    // The "|" after the uid keeps ids with a common beginning apart: uid "12" matches "12" and
    // "12|1700", but not "123|1700".
    return task.type == FileTransferTask::Upload && !task.uid.isEmpty()
        && (task.sessionid == task.uid || task.sessionid.startsWith(task.uid + QLatin1Char('|')));
}

void ChatUploadSender::rememberBatch(const QString &tag, const QVariantMap &session)
{
    _batchSessions.insert(tag, session);
}

void ChatUploadSender::setShownChat(QObject *owner, ShownChatModel modelOf)
{
    _shownChatOwner = owner;
    _shownChatModel = std::move(modelOf);
}

void ChatUploadSender::transferStateChanged(const FileTransferTask &task)
{
    if (!isChatUpload(task))
        return;
    // A cancelled task passes too, because the file that ends last in a folder upload may be a
    // cancelled one.
    if (task.state != FileTransferTask::Done && task.state != FileTransferTask::Cancelled)
        return;

    QVariantList files;
    QVariantList folders;
    bool folderCancelled = false;
    if (task.pid.isEmpty()) {
        // A cancelled single file sends nothing.
        if (task.state != FileTransferTask::Done)
            return;
        (task.isdir ? folders : files).append(gAppChatAttachmentOfTask(task));
    } else {
        // A folder is sent once, when the last of its files has ended, whichever key it carries.
        const QString tag = task.pid.section(QLatin1Char('|'), 0, 0);
        if (_sentFolders.contains(tag))
            return;
        QString fullKey;
        // Leaving here does not mark the tag, so the report of a later file of the same folder
        // tries again.
        if (!UserDatabase().uploadGroupOfTag(tag, &fullKey))
            return;
        const QVariantMap folder = gAppChatFolderOfGroupKey(fullKey);
        if (folder.isEmpty())
            return;
        // Marked before sending, so a further report for this folder stops at the check above.
        _sentFolders.insert(tag);
        folders.append(folder);
        folderCancelled = task.state == FileTransferTask::Cancelled;
    }
    sendIntoSession(task.uid, sessionOfUpload(task), files, folders, folderCancelled);
}

QVariantMap ChatUploadSender::sessionOfUpload(const FileTransferTask &task) const
{
    const auto started = _batchSessions.constFind(task.sessionid);
    if (started != _batchSessions.constEnd())
        return started.value();
    // Started before this login: the chat was stored as a recent session when it began.
    for (const RecentSessionRecord &record : UserDatabase().loadRecentSessions()) {
        if (record.session_id == task.uid)
            return sessionMapOfRecord(record);
    }
    // With only the id known, the type later reads as 0.
    return {{QStringLiteral("id"), task.uid}};
}

SessionModel *ChatUploadSender::sendingModelOf(const QString &sessionId, const QVariantMap &session)
{
    // The owner is a QPointer that turns null when the window is destroyed, so the callback is not
    // run for a window that is gone.
    if (_shownChatOwner && _shownChatModel) {
        if (SessionModel *shown = _shownChatModel(sessionId))
            return shown;
    }
    // The reference is to the hash's own slot, which starts as null for a new session; assigning
    // the model below stores it for the next upload into that chat.
    SessionModel *&model = _sendOnlyModels[sessionId];
    if (!model) {
        model = new SessionModel(this);
        model->setSessionInfo(UserManager::sharedInstance()->currentCompany());
    }
    // Set on each use, since a kept model may hold the map of an earlier batch. A lent model is
    // returned above with its session untouched.
    model->setSessionMap(session);
    model->setSendingSession(sessionId, session.value(QStringLiteral("type")).toInt(),
                             RecentSessionModel::isDiscussion(session));
    return model;
}

void ChatUploadSender::sendIntoSession(const QString &sessionId, const QVariantMap &session,
                                       const QVariantList &files, const QVariantList &folders, bool resetOnNextLoad)
{
    const bool discussion = RecentSessionModel::isDiscussion(session);
    SessionModel *model = sendingModelOf(sessionId, session);
    if (discussion && resetOnNextLoad)
        model->setResetOnNextLoad(true);
    // The conditional covers the whole && expression: 2 needs a discussion with fixed members, and
    // every other chat gets 3.
    model->sendMessage(QString(), files, folders, discussion, discussion && RecentSessionModel::hasFixedMembers(session) ? 2 : 3);
}

QVariantMap gAppChatAttachmentOfTask(const FileTransferTask &task)
{
    // An item stored under a free name at its target is sent under that name.
    const QString name = !task.final_path.isEmpty() ? task.final_path : lastPathComponent(task.path);
    QVariantMap item{{QStringLiteral("remote_id"), task.rid}};
    if (task.isdir) {
        item.insert(QStringLiteral("type"), QStringLiteral("folder"));
        item.insert(QStringLiteral("name"), name);
        return item;
    }
    item.insert(QStringLiteral("size"), QString::number(task.file_size));
    item.insert(QStringLiteral("type"), QStringLiteral("file"));
    // Only the last dot splits: "a.tar.gz" gives the name "a.tar" and the extension "gz".
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    item.insert(QStringLiteral("name"), dot < 0 ? name : name.left(dot));
    if (dot >= 0)
        item.insert(QStringLiteral("ext_type"), name.mid(dot + 1));
    return item;
}

// The name is everything after the second "|": a folder name may hold "|" itself.
QVariantMap gAppChatFolderOfGroupKey(const QString &groupKey)
{
    // "t|r9|a|b" gives the remote id "r9" and the name "a|b"; "t|r9" has no name, so the empty map
    // makes the caller send nothing.
    const QString remoteId = groupKey.section(QLatin1Char('|'), 1, 1);
    const QString name = groupKey.section(QLatin1Char('|'), 2);
    if (remoteId.isEmpty() || name.isEmpty())
        return {};
    return {{QStringLiteral("remote_id"), remoteId}, {QStringLiteral("name"), name}};
}
