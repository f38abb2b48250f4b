#include "DevServer.h"

#include "DemoSeeder.h"
#include "DevCall.h"
#include "DevResultCode.h"

#include <QDebug>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <exception>

namespace {

const QString kAdminPrefix = QStringLiteral("/admin/");

DevResponse forcedResult(const FaultInjector::Rule &fault)
{
    QVariantMap reply = fault.fields;
    reply.insert(QStringLiteral("result"), fault.result);
    // A null "message" among the fields leaves the key out (a reply without one).
    if (reply.contains(QStringLiteral("message")) && reply.value(QStringLiteral("message")).isNull())
        reply.remove(QStringLiteral("message"));
    else
        reply.insert(QStringLiteral("message"), fault.message.isEmpty() ? QStringLiteral("注入的错误 %1").arg(fault.result)
                                                                        : fault.message);
    DevResponse response;
    response.setJson(reply);
    return response;
}

// The query, and the top-level fields of a JSON object body as "body.<key>", so that a test
// sees what a POST or DELETE sent ("" and "-1" are different answers to the client). Texts as
// sent, numbers and truth values as text, lists and objects as compact JSON. Bodies of blocks
// and large ones are not looked into.
QMap<QString, QString> withBodyFields(const DevRequest &request)
{
    const int kLargestRecordedBody = 64 * 1024;
    QMap<QString, QString> fields = request.query;
    if (request.body.size() > kLargestRecordedBody || !request.body.trimmed().startsWith('{'))
        return fields;
    const QJsonDocument document = QJsonDocument::fromJson(request.body);
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QJsonValue value = it.value();
        QString text;
        if (value.isArray())
            text = QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
        else if (value.isObject())
            text = QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
        else if (value.isBool())
            text = value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        else
            text = value.toVariant().toString();
        fields.insert(QStringLiteral("body.") + it.key(), text);
    }
    return fields;
}

DevResponse nonJsonBody()
{
    DevResponse response;
    response.setBytes("<html><body><h1>502 Bad Gateway</h1></body></html>\n", "text/html");
    return response;
}

// Refusals of locked users, with the texts the client shows for the lock statuses.
bool refuseLockedUser(const DevUser &user, DevCall &call)
{
    switch (user.lockStatus) {
    case 1:
        call.fail(DevResultCode::AccountRefused, QStringLiteral("帐号不存在或密码错误"));
        return true;
    case 2:
        call.fail(DevResultCode::AccountRefused, QStringLiteral("公司被冻结"));
        return true;
    case 3:
        call.fail(DevResultCode::AccountRefused, QStringLiteral("帐号未激活"));
        return true;
    case 4:
        call.fail(DevResultCode::CompanyExpired, user.expireInfo);
        return true;
    default:
        return false;
    }
}

} // namespace

DevServer::DevServer(const DevServerConfig &config)
    : _config(config)
    , _listenAddress(QStringLiteral("%1:%2").arg(config.host).arg(config.port))
    , _push(config.mqttUrl)
    , _context{_config, _store, _clock, _faults, _push, _requests, nullptr}
    , _auth(_store, _clock, config.authWindowSeconds)
    , _session(_context)
    , _contacts(_context)
    , _transfer(_context)
    , _admin(_context)
    , _filters(_context)
    , _folders(_context)
    , _folderListings(_context)
    , _diskAdmin(_context)
    , _sync(_context)
    , _syncDiskAdmin(_context)
    , _boxMessages(_context)
    , _chat(_context)
    , _chatHistory(_context)
    , _shares(_context, _chat)
    , _diskListings(_context)
    , _diskActions(_context)
    , _recycle(_context)
    , _versions(_context)
    , _dynamic(_context)
    , _preview(_context)
    , _outChains(_context)
    , _sharePages(_context)
    , _discussions(_context)
    , _chatFileListings(_context)
{
    _session.registerRoutes(_router);
    _contacts.registerRoutes(_router);
    _transfer.registerRoutes(_router);
    _admin.registerRoutes(_router);
    _filters.registerRoutes(_router);
    _folders.registerRoutes(_router);
    _folderListings.registerRoutes(_router);
    _diskAdmin.registerRoutes(_router);
    _sync.registerRoutes(_router);
    _syncDiskAdmin.registerRoutes(_router);
    _boxMessages.registerRoutes(_router);
    _chat.registerRoutes(_router);
    _chatHistory.registerRoutes(_router);
    _shares.registerRoutes(_router);
    _diskListings.registerRoutes(_router);
    _diskActions.registerRoutes(_router);
    _recycle.registerRoutes(_router);
    _versions.registerRoutes(_router);
    _dynamic.registerRoutes(_router);
    _preview.registerRoutes(_router);
    _outChains.registerRoutes(_router);
    _sharePages.registerRoutes(_router);
    _discussions.registerRoutes(_router);
    _chatFileListings.registerRoutes(_router);
}

bool DevServer::open(QString *error)
{
    if (!QDir().mkpath(_config.dataDir)) {
        *error = QStringLiteral("cannot create the data folder %1").arg(_config.dataDir);
        return false;
    }
    if (!_store.open(QDir(_config.dataDir).filePath(QStringLiteral("devserver.db")), error))
        return false;
    if (_config.seedDemo && !DemoSeeder::seed(_store)) {
        *error = QStringLiteral("the demo data could not be seeded");
        return false;
    }
    return true;
}

bool DevServer::isLoopback(const QString &address)
{
    return address.startsWith(QLatin1String("127.")) || address == QLatin1String("::1")
        || address.startsWith(QLatin1String("::ffff:127."));
}

bool DevServer::isAdminRequest(const DevRequest &request) const
{
    if (request.path.startsWith(kAdminPrefix))
        return true;
    // The router ignores empty segments, so "//admin/fault" reaches an admin route too;
    // what decides is the route that answers, not how the path is spelled.
    const QByteArray method = request.method == "HEAD" ? QByteArray("GET") : request.method;
    const DevRouter::Route *matched = _router.match(method, request.path, nullptr);
    return matched && matched->access == DevAccess::Admin;
}

// The admin path resets passwords and injects faults without any Auth, so it must be out of
// reach of web pages open in a browser on this machine too, not only of other machines. A
// page can make a browser send a cross-site POST without pre-flight only with a form content
// type, and a browser marks every cross-site call with "Origin"; a JSON call without
// "Origin" therefore comes from a program, never from a page (the server answers no CORS
// pre-flight).
QString DevServer::adminRefusal(const DevRequest &request)
{
    if (!isLoopback(request.remoteAddress))
        return QStringLiteral("the admin path answers loopback callers only");
    if (request.hasHeader("Origin"))
        return QStringLiteral("the admin path answers no calls from web pages (Origin header)");
    const QByteArray mediaType = request.header("Content-Type").split(';').constFirst().trimmed().toLower();
    if (mediaType != "application/json")
        return QStringLiteral("admin calls must be sent with Content-Type: application/json");
    return QString();
}

void DevServer::countRequest(const DevRequest &request)
{
    const QByteArray method = request.method == "HEAD" ? QByteArray("GET") : request.method;
    const DevRouter::Route *matched = _router.match(method, request.path, nullptr);
    if (!matched)
        return;
    QMap<QString, QString> fields = withBodyFields(request);
    // The part of a file a block download asked for: a test sees which blocks were fetched.
    if (request.hasHeader("Range"))
        fields.insert(QStringLiteral("header.range"), QString::fromLatin1(request.header("Range")));
    _requests.count(request.method, matched->pattern, fields);
}

qint64 DevServer::bodyLimit(const DevRequest &request) const
{
    // Admin calls set up tests with whole files; everything else carries at most a block.
    return bodyLimit(isAdminRequest(request) && adminRefusal(request).isEmpty());
}

qint64 DevServer::bodyLimit(bool acceptedAdmin) const
{
    return acceptedAdmin ? _config.maxAdminBodyBytes : _config.maxBodyBytes;
}

DevResponse DevServer::handle(const DevRequest &request)
{
    const bool admin = isAdminRequest(request);
    const QString refusal = admin ? adminRefusal(request) : QString();
    DevResponse response;
    if (!refusal.isEmpty()) {
        response.setError(DevResultCode::Forbidden, refusal);
        response.setHttpStatus(403);
    } else {
        // Faulted and refused calls count too: the client did send them.
        if (!admin)
            countRequest(request);
        response = answer(request, admin);
    }
    qDebug().noquote() << request.method << request.path << "->" << response.result() << response.httpStatus();
    return response;
}

DevResponse DevServer::answer(const DevRequest &request, bool admin)
{
    DevResponse response;
    // Only accepted admin calls get here: no need to match the route again.
    const qint64 limit = bodyLimit(admin);
    if (request.bodyTooLarge || request.body.size() > limit) {
        response.setError(DevResultCode::BadRequest, QStringLiteral("请求内容过大，上限为 %1 字节").arg(limit));
        return response;
    }
    const FaultInjector::Rule fault = admin ? FaultInjector::Rule() : _faults.take(request.method, request.path);
    if (fault.delayMs > 0)
        delay(fault.delayMs);
    if (fault.result != 0)
        response = forcedResult(fault);
    else if (fault.nonJson)
        response = nonJsonBody();
    else
        response = route(request);
    if (fault.httpStatus != 0)
        response.setHttpStatus(fault.httpStatus);
    response.setDropMidReply(fault.drop);
    return response;
}

void DevServer::delay(int milliseconds)
{
    std::unique_lock<std::mutex> lock(_delayMutex);
    _delayWake.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return _delaysInterrupted; });
}

void DevServer::interruptDelays()
{
    {
        std::lock_guard<std::mutex> lock(_delayMutex);
        _delaysInterrupted = true;
    }
    _delayWake.notify_all();
}

DevResponse DevServer::route(const DevRequest &request)
{
    DevResponse response;
    QMap<QString, QString> params;
    // HEAD is answered like GET; the listener leaves the body out.
    const QByteArray method = request.method == "HEAD" ? QByteArray("GET") : request.method;
    const DevRouter::Route *matched = _router.match(method, request.path, &params);
    if (!matched) {
        response.setError(DevResultCode::NotFound, QStringLiteral("接口不存在"));
        return response;
    }
    dispatch(*matched, request, params, response);
    // Large answers are built here, while other requests run.
    try {
        response.finish();
    } catch (const std::exception &e) {
        qCritical() << "answer of" << matched->pattern << "failed:" << e.what();
        response.setError(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    }
    return response;
}

void DevServer::dispatch(const DevRouter::Route &route, const DevRequest &request,
                         const QMap<QString, QString> &params, DevResponse &response)
{
    DevCall call(request, response, params);
    call.setConfiguredHost(_listenAddress);
    // The Auth check decodes and hashes, and reads the store through its own short locks:
    // requests check their Auth side by side.
    if (!authorize(route.access, request, call))
        return;
    std::unique_lock<std::mutex> lock(_dispatchMutex);
    call.setDispatchLock(&lock);
    try {
        route.handler(call);
    } catch (const std::exception &e) {
        qCritical() << "endpoint" << route.pattern << "failed:" << e.what();
        response.setError(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    }
}

bool DevServer::authorize(DevAccess access, const DevRequest &request, DevCall &call)
{
    if (access == DevAccess::Public || access == DevAccess::Admin)
        return true;
    const AuthVerifier::Outcome outcome = _auth.verify(request.path, request.header("Auth"), request.header("Date"));
    if (!outcome.isOk()) {
        call.fail(outcome.code, outcome.message);
        return false;
    }
    call.setAccount(outcome.account);
    if (access == DevAccess::Account)
        return true;

    // "/pda/{uid}/...": the user must belong to the signed-in account, so nobody reads
    // another user's data by putting that user's id into the path.
    const DevUser user = _store.user(call.param(QStringLiteral("uid")).toLongLong());
    if (!user.isValid() || user.accountId != outcome.account.id) {
        call.fail(DevResultCode::Forbidden, QStringLiteral("无权访问其他用户的数据"));
        return false;
    }
    if (refuseLockedUser(user, call))
        return false;
    call.setUser(user);
    return true;
}
