#include "UnreadCountPullTask.h"

#include "AppPaths.h"
#include "JSONResponseHandler.h"
#include "SessionTimers.h"
#include "UserManager.h"

#include <QTimer>

UnreadCountPullTask::UnreadCountPullTask(QObject *parent)
    : BaseRestClient(parent)
    , _timer(std::make_unique<QTimer>())
{
    _timer->setSingleShot(true);
    connect(_timer.get(), &QTimer::timeout, this, &UnreadCountPullTask::timeout);
}

UnreadCountPullTask::~UnreadCountPullTask()
{
    if (_request && _request->isLoading())
        _request->cancel(true);
    _timer->stop();
    _request.reset();
}

void UnreadCountPullTask::start()
{
    if ((_request && _request->isLoading()) || _starting)
        return;
    timeout();
}

void UnreadCountPullTask::stop()
{
    _starting = false;
    if (_request && _request->isLoading())
        _request->cancel(false);
    _request.reset();
    _timer->stop();
}

bool UnreadCountPullTask::isPolling() const
{
    return _starting || (_request && _request->isLoading());
}

bool UnreadCountPullTask::isTimerActive() const
{
    return _timer->isActive();
}

void UnreadCountPullTask::timeout()
{
    const QVariantMap body{{QStringLiteral("circle_id"), QStringLiteral("1")},
                           {QStringLiteral("first_dynamic_id"), UserManager::sharedInstance()->circleFlowOrderId()}};
    HTTPErrorSP error;
    const QByteArray json = jsonBody(body, error);
    HTTPRequest *request = createRequest(QStringLiteral("/pda/%1/userinfo/unread_num").arg(gAppCurrentUserId()),
                                         QStringLiteral("POST"), json, false);
    request->setCachePolicy(HTTPRequest::CacheNoAnswer);
    _starting = true;
    request->start();
}

void UnreadCountPullTask::requestDidStartLoad(const HTTPRequestSP &request)
{
    _starting = false;
    _request = request;
}

void UnreadCountPullTask::requestDidFinishLoad(const HTTPRequestSP &request)
{
    _starting = false;
    if (const auto handler = request->responseHandler.dynamicCast<JSONResponseHandler>()) {
        const QVariantMap count = handler->json().toMap().value(QStringLiteral("count")).toMap();
        if (count.contains(QStringLiteral("dynamic_num"))) {
            UserManager *manager = UserManager::sharedInstance();
            manager->setCircleFlowState(manager->circleFlowOrderId(), count.value(QStringLiteral("dynamic_num")).toInt());
        }
    }
    _request.reset();
    armTimer();
}

void UnreadCountPullTask::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &)
{
    _starting = false;
    _request.reset();
    armTimer();
}

void UnreadCountPullTask::requestDidCancelLoad(const HTTPRequestSP &)
{
    // A stopped poll stays stopped until start().
    _starting = false;
    _request.reset();
}

void UnreadCountPullTask::armTimer()
{
    if (!_timer->isActive())
        _timer->start(SessionTimers::interval(SessionTimers::UnreadCountPoll));
}
