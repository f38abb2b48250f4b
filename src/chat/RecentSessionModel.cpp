/*
 * Turns the session records of the user database into rows and lays the photos of the last server
 * reply over them. reloadSessions() does this work: it runs on construction and again after a
 * photo request has finished or failed. refreshSenderPhotos() starts such a request, and
 * requestDidFinishLoad() refills _senderPhotos from the reply before it reloads. The session maps
 * built here are also what the static helpers, the list view and its delegate read.
 */
#include "RecentSessionModel.h"

#include "APPJSONResponseHandler.h"
#include "AppPaths.h"
#include "DiscussionModel.h"
#include "FormatHelpers.h"
#include "HTTPRequest.h"
#include "ItemDataRoles.h"
#include "JSONResponseHandler.h"
#include "UserDatabase.h"

namespace {

const QSize kPictureSize(40, 40);
const int kPersonPicture = 1;

QPixmap exactPicture(const QPixmap &pixmap)
{
    // The proportions are given up for the exact size: a picture of 80 by 60 pixels also becomes
    // 40 by 40.
    return pixmap.scaled(kPictureSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

RecentSessionModel::RecentSessionModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent)
{
    reloadSessions();
}

int RecentSessionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _sessions.size();
}

QVariant RecentSessionModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= _sessions.size())
        return {};
    const QVariantMap session = _sessions.at(index.row()).toMap();
    switch (role) {
    case Qt::DecorationRole: {
        // A discussion never asks for a person's picture: its id may equal a user's.
        if (isDiscussion(session))
            return exactPicture(gAppDefaultDiscussionPixmap());
        // data() is const and pixmapForUrl() is not, hence the cast. While it returns a null
        // picture, the default user picture stands in.
        const QPixmap photo = const_cast<RecentSessionModel *>(this)->pixmapForUrl(
            kPersonPicture, session.value(QStringLiteral("id")).toString(), index, kPictureSize,
            session.value(QStringLiteral("photo")).toString(), true);
        return photo.isNull() ? exactPicture(gAppDefaultUserPixmap()) : photo;
    }
    case ItemDataRole::RowId:
        return session.value(QStringLiteral("id"));
    case ItemDataRole::RowMap:
        return session;
    default:
        return {};
    }
}

void RecentSessionModel::reloadSessions()
{
    // The id is read before the rows are cleared, since _currentRow only has a meaning against the
    // old list.
    QString remembered;
    if (_currentRow >= 0 && _currentRow < _sessions.size())
        remembered = _sessions.at(_currentRow).toMap().value(QStringLiteral("id")).toString();

    beginResetModel();
    _sessions.clear();
    UserDatabase database;
    const RecentSessionRecordList records = database.loadRecentSessions();
    // The open session keeps its row when it moved and loses it when it is gone, so the
    // number never points at another session.
    _currentRow = -1;
    for (const RecentSessionRecord &record : records) {
        QVariantMap session = sessionMapOf(record);
        // A reply names people: its photos are for one-to-one rows only.
        const auto photo = _senderPhotos.constFind(record.session_id);
        if (!isDiscussion(session) && photo != _senderPhotos.constEnd() && *photo != record.session_photo) {
            // Only a photo that differs from the stored one gets here, so reloading with the same
            // reply does not write it again.
            session.insert(QStringLiteral("photo"), *photo);
            database.updateSessionPhoto(record.session_id, *photo);
        }
        // The size before the append is the row this session gets: if the open session was in row
        // 2 and its record now comes first, _currentRow becomes 0. The test for empty keeps a
        // record without an id from matching when no row was open.
        if (!remembered.isEmpty() && record.session_id == remembered)
            _currentRow = _sessions.size();
        _sessions.append(session);
    }
    endResetModel();
}

void RecentSessionModel::clearUnread(int row)
{
    if (row < 0 || row >= _sessions.size())
        return;
    // The list holds the map by value inside a QVariant, so it is taken out, changed and put back.
    // The next reload takes the count from the database again.
    QVariantMap session = _sessions.at(row).toMap();
    session.insert(QStringLiteral("unread_num"), 0);
    _sessions[row] = session;
    emit dataChanged(index(row), index(row));
}

void RecentSessionModel::refreshSenderPhotos(int cachePolicy)
{
    if (isLoading())
        return;
    AbstractHTTPRequestListModel::load(false);
    const QString path = QStringLiteral("/pda/%1/message?order_id=asc&page_size=10&ids=").arg(gAppCurrentUserId());
    auto *request = new HTTPRequest(path, delegate());
    request->setCachePolicy(cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->start();
}

bool RecentSessionModel::isDiscussion(const QVariantMap &session)
{
    // Missing keys read as empty strings, so a map with neither of them counts as one-to-one.
    return !session.value(QStringLiteral("owner_id")).toString().isEmpty()
        || !session.value(QStringLiteral("circle_id")).toString().isEmpty();
}

bool RecentSessionModel::hasFixedMembers(const QVariantMap &session)
{
    // A missing type reads as 0 and gives false. Whether the session is a discussion at all is not
    // checked here.
    const int type = session.value(QStringLiteral("type")).toInt();
    return type == 10 || type == 11;
}

QString RecentSessionModel::typeSuffix(const QVariantMap &session)
{
    // Type 0 has a suffix too, so without this test a person's session of type 0 would be labelled
    // like a discussion.
    if (!isDiscussion(session))
        return {};
    return DiscussionModel::typeSuffix(session.value(QStringLiteral("type")).toUInt());
}

void RecentSessionModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    if (auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data())) {
        // The map holds the photos of one reply only. Those of earlier replies remain in the
        // database for the sessions a reload has applied them to.
        _senderPhotos.clear();
        // In reply order: a later entry for the same user wins.
        const QVariantList messages = handler->json().toMap().value(QStringLiteral("messages")).toList();
        for (const QVariant &message : messages) {
            const QVariantMap entry = message.toMap();
            _senderPhotos.insert(entry.value(QStringLiteral("from_user_id")).toString(),
                                 entry.value(QStringLiteral("photo")).toString());
        }
        AbstractHTTPRequestListModel::requestDidFinishLoad(request);
        reloadSessions();
        return;
    }
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}

void RecentSessionModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    // The photos stay as they were; the rows still follow the database.
    AbstractHTTPRequestListModel::requestDidFailLoad(request, error);
    reloadSessions();
}

QVariantMap RecentSessionModel::sessionMapOf(const RecentSessionRecord &record)
{
    // Readers look these keys up by name, and a missing one reads as empty or 0: without
    // "owner_id" and "circle_id" a discussion would pass for a one-to-one session.
    QVariantMap session;
    session.insert(QStringLiteral("id"), record.session_id);
    session.insert(QStringLiteral("name"), record.session_name);
    session.insert(QStringLiteral("photo"), record.session_photo);
    session.insert(QStringLiteral("owner_id"), record.owner_id);
    session.insert(QStringLiteral("circle_id"), record.circle_id);
    session.insert(QStringLiteral("circle_name"), record.circle_name);
    session.insert(QStringLiteral("unread_num"), record.unread);
    session.insert(QStringLiteral("update_time"), uint(record.update_time));
    session.insert(QStringLiteral("type"), record.type);
    return session;
}
