/*
 * Turns a card load, or the adding or removing of a frequent contact, into an HTTP call and its
 * reply into a signal. start() keeps the person in _userId and puts the tag and the person into
 * the request's userInfo, from which the reply handlers read them back. Any of the three calls
 * replaces _userId, so a card still loading for somebody else is dropped when its reply comes.
 */
#include "CardClient.h"

#include "HTTPUserInfo.h"
#include "JSONResponseHandler.h"

namespace {

const QString kTagKey = QStringLiteral("tag");
const QString kUserKey = QStringLiteral("userId");

QString friendPath(const QString &userId)
{
    return QStringLiteral("/pda/%1/friend/%2?type=0").arg(BaseRestClient::userKey(), userId);
}

} // namespace

CardClient::CardClient(QObject *parent)
    : BaseRestClient(parent)
{
}

void CardClient::loadCard(const QString &userId)
{
    start(LoadCard, gHTTPMethodGet, QStringLiteral("/pda/%1/contact/%2").arg(userKey(), userId), userId);
}

void CardClient::addFriend(const QString &userId)
{
    start(AddFriend, gHTTPMethodPost, friendPath(userId), userId);
}

void CardClient::deleteFriend(const QString &userId)
{
    start(DeleteFriend, gHTTPMethodDelete, friendPath(userId), userId);
}

void CardClient::start(Tag tag, const QString &method, const QString &path, const QString &userId)
{
    _userId = userId;
    HTTPRequest *request = createRequest(path, method, QByteArray());
    // The person goes with the request: the reply is matched against the one asked for last.
    request->userInfo = HTTPUserInfo::create(QVariantMap{{kTagKey, QString::number(tag)}, {kUserKey, userId}});
    request->start();
}

bool CardClient::isCurrent(const HTTPRequestSP &request) const
{
    // Reads userInfo without a null check; both callers test it first.
    return request->userInfo->info().toMap().value(kUserKey).toString() == _userId;
}

void CardClient::requestDidFinishLoad(const HTTPRequestSP &request)
{
    const auto *json = dynamic_cast<const JSONResponseHandler *>(request->responseHandler.data());
    // Without a JSON handler or userInfo the reply ends here and no signal is sent.
    if (!json || !request->userInfo)
        return;
    switch (request->userInfo->info().toMap().value(kTagKey).toInt()) {
    case LoadCard:
        if (!isCurrent(request))
            return;
        _card = json->json().toMap();
        emit loadFinished(_userId, _card);
        break;
    case AddFriend:
        emit addFriendFinish();
        break;
    case DeleteFriend:
        emit deleteFriendFinish();
        break;
    default:
        break;
    }
}

void CardClient::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    // The tag is not looked at, so a failed add or delete also arrives as loadFinished() with
    // result -1.
    if (!request->userInfo || !isCurrent(request))
        return;
    emit loadFinished(_userId, {{QStringLiteral("result"), -1},
                                {QStringLiteral("desc"), error ? error->message() : QString()}});
}
