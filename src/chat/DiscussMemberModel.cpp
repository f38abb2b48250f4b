/*
 * Keeps the member rows of one discussion for a view and sends the requests that read or change
 * it. A public call copies the discussion's id and record, builds an Action and submits it; the
 * action goes out at once or waits in the queue, and the reply finds it again in the request's
 * user info. The finish, fail and cancel handlers end with sendNext(), which takes the oldest
 * waiting action. Row 0 is the add-member entry, which has no id, when the user may add members;
 * the owner's record comes next, or first without that entry.
 */
#include "DiscussMemberModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "BaseMessageBox.h"
#include "BaseRestClient.h"
#include "DiscussionPictures.h"
#include "HTTPRequest.h"
#include "HTTPUserInfo.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "RecentSessionModel.h"
#include "UserDatabase.h"

#include <QPixmap>
#include <QTimer>

#include <algorithm>

namespace {

// The add-member entry is offered while the discussion has fewer members than that.
constexpr int kMaxMembers = 200;
const QSize kPhotoSize(70, 70);
constexpr int kPersonPicture = 1;
const QString kAddMemberName = QStringLiteral("添加成员");
const QString kAddMemberPhoto = QStringLiteral("add_member_photo");

QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

QString idOf(const QVariant &record)
{
    return record.toMap().value(text("id")).toString();
}

bool isOwnedByUser(const QVariantMap &discussion)
{
    const QString owner = discussion.value(text("owner_id")).toString();
    // An empty owner id never counts as the user's, even while the user id is empty too.
    return !owner.isEmpty() && owner == gAppCurrentUserId();
}

QString discussionPath(const QString &discussionId, const QString &rest = QString())
{
    // For user 7, discussion 42 and the rest "/members?type=0" this gives
    // "/pda/7/discussion/42/members?type=0". Passing all three strings to one arg() call keeps a
    // percent sign in one of them from being read as a marker.
    return QStringLiteral("/pda/%1/discussion/%2%3").arg(gAppCurrentUserId(), discussionId, rest);
}

} // namespace

DiscussMemberModel::DiscussMemberModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
{
    gAppInitDiscussionPictures();
}

QVariantMap DiscussMemberModel::addMemberEntry()
{
    // This method is static and can run before a model has been constructed, so the call is made
    // here as well as in the constructor.
    gAppInitDiscussionPictures();
    const QPixmap picture = QPixmap(QStringLiteral(":/images/clouddisk/discuss_addmember.png"))
                                .scaled(60, 55, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return {{text("name"), kAddMemberName}, {kAddMemberPhoto, picture}};
}

int DiscussMemberModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: a row has no children.
    return parent.isValid() ? 0 : _rows.size();
}

QVariant DiscussMemberModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return QVariant();
    const QVariantMap record = _rows.at(index.row()).toMap();
    switch (role) {
    case Qt::DisplayRole:
        return record.value(text("name"));
    case Qt::DecorationRole: {
        // The entry is added to fewer than 200 members, so with it there are at most 200 rows. Its
        // picture lies in the record itself and needs no request.
        if (index.row() == 0 && _rows.size() <= kMaxMembers && record.contains(kAddMemberPhoto)
            && isOwnedByUser(_discussion))
            return record.value(kAddMemberPhoto);
        // The cast is needed because data() is const and the picture lookup is called on a
        // non-const model. A null result shows the default picture instead.
        const QPixmap photo = const_cast<DiscussMemberModel *>(this)->pixmapForUrl(
            kPersonPicture, record.value(text("id")).toString(), index, kPhotoSize,
            record.value(text("photo")).toString(), true);
        return photo.isNull() ? QPixmap(QStringLiteral(":/images/base/user_default_iamge_70x70.png")) : photo;
    }
    case ItemDataRole::RowId:
        return record.value(text("id"));
    case ItemDataRole::RowMap:
        return record;
    default:
        return QVariant();
    }
}

QString DiscussMemberModel::discussionName() const
{
    return _discussion.value(text("name")).toString();
}

bool DiscussMemberModel::isOwner() const
{
    return isOwnedByUser(_discussion);
}

void DiscussMemberModel::clear()
{
    beginResetModel();
    _rows.clear();
    endResetModel();
    // With the id empty, the reply of a load already sent no longer matches and is dropped by
    // membersLoaded().
    _discussionId.clear();
    _discussion.clear();
    // A queued reload has nothing left to show; the actions go out all the same.
    _queue.erase(std::remove_if(_queue.begin(), _queue.end(), [](const Action &a) { return a.tag == Load; }),
                 _queue.end());
}

// Remove, rename, hand over and quit come through here too, so acting on a discussion also makes
// it the open one. The rows stay as they are until a load brings new ones.
bool DiscussMemberModel::openDiscussion(const QModelIndex &discussion)
{
    if (!discussion.isValid())
        return false;
    // A copy, not the index: the discussion list reloads while this one stays open.
    _discussionId = discussion.data(ItemDataRole::RowId).toString();
    _discussion = discussion.data(ItemDataRole::RowMap).toMap();
    // Held in a QPointer, so it turns null when the list model is destroyed and discussionIndex()
    // then returns an invalid index.
    _listModel = discussion.model();
    return !_discussionId.isEmpty();
}

DiscussMemberModel::Action DiscussMemberModel::action(int tag, const QString &method, const QString &path,
                                                      const QVariantMap &body) const
{
    Action action;
    action.tag = tag;
    action.discussionId = _discussionId;
    action.method = method;
    action.path = path;
    action.body = body;
    return action;
}

void DiscussMemberModel::loadMembers(const QModelIndex &discussion, int cachePolicy)
{
    if (!openDiscussion(discussion))
        return;
    Action load = action(Load, gHTTPMethodGet, discussionPath(_discussionId, text("/members?type=0")));
    load.cachePolicy = cachePolicy;
    submit(load);
}

void DiscussMemberModel::removeMember(const QString &memberId, const QModelIndex &discussion)
{
    if (!openDiscussion(discussion))
        return;
    // Three actions post to the same path and differ by type: 0 adds members, 1 removes one, 2
    // hands the discussion over.
    submit(action(Remove, gHTTPMethodPost, discussionPath(_discussionId, text("/invite?type=1")),
                  {{text("user_ids"), memberId}}));
}

void DiscussMemberModel::addMembers(const QString &userIds)
{
    // There is no index to open here, so the ids go to the discussion held now; after clear()
    // there is none and nothing is sent.
    if (_discussionId.isEmpty() || userIds.isEmpty())
        return;
    submit(action(Add, gHTTPMethodPost, discussionPath(_discussionId, text("/invite?type=0")),
                  {{text("user_ids"), userIds}}));
}

void DiscussMemberModel::rename(const QString &name, const QModelIndex &discussion)
{
    if (!openDiscussion(discussion))
        return;
    Action rename = action(Rename, gHTTPMethodPut, discussionPath(_discussionId), {{text("name"), name}});
    // The reply handler takes the new name from here, not from the server's answer.
    rename.arg = name;
    submit(rename);
}

void DiscussMemberModel::changeOwner(const QModelIndex &member, const QModelIndex &discussion)
{
    const QString memberId = member.isValid() ? member.data(ItemDataRole::RowId).toString() : QString();
    if (memberId.isEmpty() || !openDiscussion(discussion))
        return;
    // The id, not the index: the member rows are reset before the reply arrives.
    Action handOver = action(HandOver, gHTTPMethodPost, discussionPath(_discussionId, text("/invite?type=2")),
                             {{text("user_ids"), memberId}});
    handOver.arg = memberId;
    submit(handOver);
}

void DiscussMemberModel::quitDiscussion(const QModelIndex &discussion)
{
    if (!discussion.isValid())
        return;
    // The owner test reads the discussion open until now, the path the one given.
    const bool dissolve = isOwner();
    if (!openDiscussion(discussion))
        return;
    // The owner dissolves with type=1, another member leaves with type=0. The tag remembers which
    // it was, for the value that quitDiscuss() reports.
    submit(action(dissolve ? Dissolve : Leave, gHTTPMethodDelete,
                  discussionPath(_discussionId, QStringLiteral("?type=%1").arg(dissolve ? 1 : 0))));
}

void DiscussMemberModel::submit(const Action &action)
{
    // Both tests are needed: while a reply is being handled the model may not be busy although
    // older actions still wait, and a new one must not overtake them.
    if (!isBusy() && _queue.isEmpty()) {
        send(action);
        return;
    }
    // Only the newest reload is worth sending; it goes after the actions asked before it.
    if (action.tag == Load)
        _queue.erase(std::remove_if(_queue.begin(), _queue.end(), [](const Action &a) { return a.tag == Load; }),
                     _queue.end());
    // If Load and Rename are waiting, a new Load drops the old one and leaves Rename, Load, so the
    // reload shows the result of the rename.
    _queue.append(action);
}

void DiscussMemberModel::send(const Action &action)
{
    HTTPErrorSP error;
    // GET and DELETE carry what they need in the path, so only POST and PUT get a JSON body.
    const QByteArray body = action.method == gHTTPMethodGet || action.method == gHTTPMethodDelete
                                ? QByteArray()
                                : BaseRestClient::jsonBody(action.body, error);
    auto *request = new HTTPRequest(action.path, delegate());
    request->setMethod(action.method);
    request->setBody(body);
    request->setCachePolicy(action.cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    // Only what the reply handling needs travels along. Method, path and body are not kept, so an
    // action read back by actionOf() cannot be sent again as it is.
    request->userInfo = HTTPUserInfo::create(QVariantMap{{text("tag"), action.tag},
                                                         {text("discussionId"), action.discussionId},
                                                         {text("arg"), action.arg},
                                                         {text("cachePolicy"), action.cachePolicy}});
    // Set before start(), so that a reply handled within that call can clear it without being
    // overwritten afterwards.
    _sending = true;
    if (!request->start())
        _sending = false;
}

DiscussMemberModel::Action DiscussMemberModel::actionOf(const HTTPRequestSP &request)
{
    Action action;
    // An Action starts out as Load (0). Without -1, a request lacking user info would be handled
    // as a load and could replace the rows.
    action.tag = -1;
    if (!request || !request->userInfo)
        return action;
    const QVariantMap info = request->userInfo->info().toMap();
    action.tag = info.value(text("tag"), -1).toInt();
    action.discussionId = info.value(text("discussionId")).toString();
    action.arg = info.value(text("arg")).toString();
    action.cachePolicy = info.value(text("cachePolicy")).toInt();
    return action;
}

void DiscussMemberModel::sendNext()
{
    _sending = false;
    // The oldest action goes first. While the base class still reports loading, the queue is left
    // as it is.
    if (!isBusy() && !_queue.isEmpty())
        send(_queue.takeFirst());
}

void DiscussMemberModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
    const auto *json = qobject_cast<const JSONResponseHandler *>(request->responseHandler.data());
    const Action done = actionOf(request);
    // The next request may go out now: what the reply handling below asks for queues behind it.
    _sending = false;
    // With another kind of response handler nothing is applied, but the turn still ends below.
    if (json) {
        const QVariantMap reply = json->json().toMap();
        switch (done.tag) {
        case Load:
            membersLoaded(done, reply.value(text("members")).toList());
            break;
        case Remove:
        case Add:
            // The rows are not edited after a change of members; a new load fetches them if that
            // discussion is still open.
            reloadIfOpen(done);
            break;
        case Rename:
            // The copied record follows only while its discussion is open. The signal is sent in
            // both cases, with the index looked up now because the list may have reloaded since
            // the request.
            if (done.discussionId == _discussionId)
                _discussion.insert(text("name"), done.arg);
            emit updateDiscussName(done.arg, discussionIndex(done.discussionId));
            break;
        case HandOver:
            ownerHandedOver(done);
            break;
        case Leave:
            emit quitDiscuss(0);
            break;
        case Dissolve:
            emit quitDiscuss(1);
            break;
        default:
            break;
        }
    }
    sendNext();
}

// The failed action is not sent again and the rows stay unchanged; the next waiting action gets
// its turn. A missing error gives an empty message.
void DiscussMemberModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    BaseMessageBox::showMessage(error ? error->message() : QString(), QString(), QStringLiteral("确 定"), QString(),
                                QString(), 0);
    AbstractHTTPRequestListModel::requestDidFailLoad(request, error);
    sendNext();
}

// Ends the turn as a failure does, but shows no message.
void DiscussMemberModel::requestDidCancelLoad(const HTTPRequestSP &request)
{
    AbstractHTTPRequestListModel::requestDidCancelLoad(request);
    sendNext();
}

void DiscussMemberModel::membersLoaded(const Action &action, const QVariantList &members)
{
    // A reply for a discussion no longer open is not shown (its successor's load is queued).
    if (action.discussionId != _discussionId)
        return;
    beginResetModel();
    _rows.clear();
    UserDatabase database;
    for (const QVariant &member : members) {
        const QVariantMap record = member.toMap();
        if (!record.value(text("is_owner")).toBool()) {
            _rows.append(record);
            continue;
        }
        // Putting the owner in front leaves the others in the server's order: A, owner, B becomes
        // owner, A, B.
        _rows.prepend(record);
        database.updateSessionOwnerId(_discussionId, record.value(text("id")).toString());
        // Sent in the middle of the model reset, so receivers should use the record passed and not
        // read the rows.
        emit loadMembersFinishLoad(record);
    }
    // Counts the members without the entry: 199 still offer it, 200 do not. It is added last so
    // that it lands in row 0, before the owner.
    if (members.size() < kMaxMembers && !RecentSessionModel::hasFixedMembers(_discussion) && isOwnedByUser(_discussion))
        _rows.prepend(addMemberEntry());
    endResetModel();
}

void DiscussMemberModel::reloadIfOpen(const Action &action)
{
    if (action.discussionId != _discussionId)
        return;
    // Only the discussion id survives from the finished action; the other fields are set anew
    // below.
    Action load = action;
    load.tag = Load;
    load.method = gHTTPMethodGet;
    load.path = discussionPath(action.discussionId, text("/members?type=0"));
    load.body.clear();
    load.arg.clear();
    load.cachePolicy = 0;
    submit(load);
}

void DiscussMemberModel::ownerHandedOver(const Action &action)
{
    const QString newOwner = action.arg;
    const bool open = action.discussionId == _discussionId;
    if (!open) {
        // The rows belong to another discussion here, so only the signal is sent.
        emit changeAdminOk(newOwner, discussionIndex(action.discussionId));
        return;
    }
    beginResetModel();
    // Changed before the signal, so that a receiver asking isOwner() already gets the new answer.
    _discussion.insert(text("owner_id"), newOwner);
    emit changeAdminOk(newOwner, discussionIndex());
    // The add-member entry is recognised by its missing id. It goes because it is offered to the
    // owner only, and the discussion has just been handed on.
    if (!_rows.isEmpty() && idOf(_rows.constFirst()).isEmpty())
        _rows.removeFirst();
    // The new owner's tile first, badge moved; the others keep their order.
    QVariantList reordered;
    for (const QVariant &row : qAsConst(_rows)) {
        QVariantMap record = row.toMap();
        const bool owner = record.value(text("id")).toString() == newOwner;
        // The flag is rewritten in each record, which also takes it from the former owner. Handing
        // O, A, B over to B gives B, O, A.
        record.insert(text("is_owner"), owner);
        if (owner)
            reordered.prepend(record);
        else
            reordered.append(record);
    }
    _rows = reordered;
    endResetModel();
    // After this handler returns, never inside it.
    QTimer::singleShot(0, this, [this, action] { reloadIfOpen(action); });
}

QModelIndex DiscussMemberModel::discussionIndex(const QString &id) const
{
    // The list model may have been destroyed since the discussion was opened.
    if (!_listModel || id.isEmpty())
        return QModelIndex();
    // Compared as text: a list may hold its ids as numbers.
    const QModelIndexList found = _listModel->match(_listModel->index(0, 0), ItemDataRole::RowId, id, 1,
                                                    Qt::MatchFixedString | Qt::MatchCaseSensitive);
    // Without a match, value(0) yields a default index, which is invalid, where at(0) would fail
    // on the empty list.
    return found.value(0);
}
