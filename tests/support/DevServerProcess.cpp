/*
 * Runs a devserver child on a loopback port and talks to it over HTTP. start() settles the data
 * folder and tries ports through launch(), which accepts a port only when the process answering
 * there is its own child. Requests then go through send(), which blocks in a local event loop: the
 * admin helpers send plain JSON, the signed ones add the Auth and Date headers first. The port and
 * the data folder are remembered after stop() and kill(), so a restart can take up both again.
 */
#include "DevServerProcess.h"

#include "ServiceProcess.h"


#include "CryptoInitializer.h"
#include "DesCipher.h"
#include "JsonAdapter.h"
#include "TestPaths.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QTimer>
#include <QUrl>

namespace {

const int kAnswerTimeoutMs = 15000;

QByteArray sha1Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}


// The company id goes into the plain text as a bare number, like the client writes it.
QByteArray companyIdJson(const QString &companyId)
{
    bool numeric = false;
    // The conversion serves only as a test: "1" goes out as the number 1, while "abc" or an empty
    // id becomes a JSON string.
    companyId.toLongLong(&numeric);
    return numeric ? companyId.toUtf8() : gAppJsonQuote(companyId);
}

// A temporary-folder template in memory where the machine has one (Debian mounts /dev/shm),
// else in the usual temporary folder.
QString memoryBackedTempPath()
{
    const QFileInfo memory(QStringLiteral("/dev/shm"));
    const QString base = memory.isDir() && memory.isWritable() ? memory.filePath() : QDir::tempPath();
    return QDir(base).filePath(QStringLiteral("vek-devserver-XXXXXX"));
}

} // namespace

DevServerProcess::DevServerProcess()
    : _crypto(std::make_unique<CryptoInitializer>())
    , _process(QStringLiteral("devserver.log"))
{
    _process.setProgram(gTestDevServerBinary());
}

DevServerProcess::~DevServerProcess()
{
    // Stopping here ends the child before the members are destroyed, among them the temporary
    // folder it works in.
    stop();
}

QString DevServerProcess::host() const
{
    // The port is 0 until launch() has set one, so an address taken before start() leads nowhere.
    return QStringLiteral("127.0.0.1:%1").arg(_port);
}

QString DevServerProcess::baseUrl() const
{
    return QStringLiteral("http://") + host();
}

bool DevServerProcess::isRunning() const
{
    // A child that is still starting counts as running too.
    return _process.state() != QProcess::NotRunning;
}

QNetworkAccessManager *DevServerProcess::networkAccessManager()
{
    if (!_network) {
        _network = std::make_unique<QNetworkAccessManager>();
        // A proxy from the environment must not stand between a test and its server.
        _network->setProxy(QNetworkProxy::NoProxy);
    }
    return _network.get();
}

bool DevServerProcess::start(QString *error, const QStringList &extraArgs)
{
    if (isRunning()) {
        gTestSetError(error, QStringLiteral("the devserver is already running"));
        return false;
    }
    // Only the first start makes a folder. _dataDir stays set afterwards, so a restart finds the
    // old data and a folder given by setDataDir() is kept. keepDataInMemory() therefore has an
    // effect only before that first start.
    if (_dataDir.isEmpty()) {
        _tempDir = _dataInMemory ? std::make_unique<QTemporaryDir>(memoryBackedTempPath())
                                 : std::make_unique<QTemporaryDir>();
        // _dataDir is still empty on this way out, so a later start() tries to make the folder
        // again.
        if (!_tempDir->isValid()) {
            gTestSetError(error, QStringLiteral("no temporary folder for the devserver"));
            return false;
        }
        _dataDir = _tempDir->path();
    }
    QString launchError;
    // The port handed in is that of the last attempt, or 0 the first time. launch() overwrites
    // _port on each try, so after success it names the port in use.
    const bool started = gTestLaunchOnFreePort(
        _port, [&](quint16 port, QString *attemptError) { return launch(port, extraArgs, attemptError); }, &launchError);
    if (!started) {
        _process.printLogTail(launchError);
        gTestSetError(error, launchError);
    }
    return started;
}

bool DevServerProcess::launch(quint16 port, const QStringList &extraArgs, QString *error)
{
    // This must come before the probe below, because request() builds its URL from _port.
    _port = port;
    QStringList arguments{QStringLiteral("--data"), _dataDir, QStringLiteral("--port"), QString::number(port),
                          QStringLiteral("--host"), QStringLiteral("127.0.0.1")};
    if (!_mqttUrl.isEmpty())
        arguments << QStringLiteral("--mqtt") << _mqttUrl;
    _process.setArguments(arguments + extraArgs);
    // Another test's devserver may hold the port: only our own process counts as started (ours
    // then fails to listen and exits, and the next port is tried).
    const auto answers = [this] {
        // The limit of 1000 ms keeps a silent holder of the port from using up the whole of
        // kAnswerTimeoutMs in one probe.
        const DevHttpReply reply = send(request(QStringLiteral("/")), "GET", QByteArray(), 1000);
        return reply.error == QNetworkReply::NoError && reply.result() == 200
            && reply.json().value(QStringLiteral("pid")).toLongLong() == _process.processId();
    };
    return _process.startAndWait(QStringLiteral("the devserver on port %1").arg(port), kAnswerTimeoutMs, answers,
                                 error);
}

void DevServerProcess::stop()
{
    // Without a running child _exitedCleanly keeps its value, so a stop() after kill() still
    // reports false.
    if (_process.state() == QProcess::NotRunning)
        return;
    _exitedCleanly = _process.stopAndWait();
}

void DevServerProcess::kill()
{
    _process.killAndWait();
    _exitedCleanly = false;
}

QNetworkRequest DevServerProcess::adminRequest(const QString &path) const
{
    const QString fullPath = path.startsWith(QLatin1String("/admin/")) ? path : QStringLiteral("/admin/") + path;
    QNetworkRequest adminOne(QUrl(baseUrl() + fullPath));
    adminOne.setRawHeader("Content-Type", "application/json");
    return adminOne;
}

QVariantMap DevServerProcess::admin(const QString &path, const QVariantMap &body)
{
    return adminCall("POST", path, gAppJsonSerialize(body));
}

QVariantMap DevServerProcess::adminCall(const QByteArray &verb, const QString &path, const QByteArray &body)
{
    const DevHttpReply reply = send(adminRequest(path), verb, body);
    // A refusal is only logged, and the reply is returned all the same; callers notice it by a
    // missing field or result. A timeout ends here as well, with status 0.
    if (reply.httpStatus != 200)
        qWarning().noquote() << "the devserver refused the admin call" << verb << path << reply.httpStatus
                             << reply.body;
    return reply.json();
}

QVariantMap DevServerProcess::requestCounts()
{
    // A failed call gives an empty map, which requestCount() reads as 0, just like a route never
    // called.
    return adminCall("GET", QStringLiteral("requests"), QByteArray()).value(QStringLiteral("counts")).toMap();
}

QString DevServerProcess::syncDiskOf(const QString &username, const QString &password)
{
    // Takes the first entry of "users". Each step falls back to an empty value, so a failed
    // sign-in or an empty list ends as an empty string instead of a crash.
    return signedJson("GET", QStringLiteral("/pda/userinfo"), {}, username, password)
        .value(QStringLiteral("users"))
        .toList()
        .value(0)
        .toMap()
        .value(QStringLiteral("sync_disk_id"))
        .toString();
}

QString DevServerProcess::addFolder(const QString &parentId, const QString &name)
{
    return admin(QStringLiteral("folder"), {{QStringLiteral("parent_id"), parentId}, {QStringLiteral("name"), name}})
        .value(QStringLiteral("folder_id"))
        .toString();
}

QString DevServerProcess::addFileWithVersions(const QString &folderId, const QString &name,
                                              const QList<QByteArray> &contents)
{
    // Contents may be any bytes, which a JSON string can't hold as they are, hence Base64.
    const auto base64 = [](const QByteArray &content) { return QString::fromLatin1(content.toBase64()); };
    // The first content creates the file and yields the id that the later versions need. With an
    // empty list value(0) gives empty bytes, so an empty content is posted.
    const QString fileId = admin(QStringLiteral("file"), {{QStringLiteral("folder_id"), folderId},
                                                          {QStringLiteral("name"), name},
                                                          {QStringLiteral("content_base64"), base64(contents.value(0))}})
                               .value(QStringLiteral("file_id"))
                               .toString();
    for (int i = 1; !fileId.isEmpty() && i < contents.size(); ++i) {
        const QVariantMap added = admin(QStringLiteral("file"), {{QStringLiteral("file_id"), fileId},
                                                                 {QStringLiteral("content_base64"), base64(contents.at(i))}});
        // Versions count from 1 and the list from 0: contents.at(1) must come back as version 2. A
        // mismatch returns at once, but the file and the versions stored so far stay on the
        // server.
        if (added.value(QStringLiteral("file_version")).toInt() != i + 1)
            return QString();
    }
    return fileId;
}

int DevServerProcess::requestCount(const QString &verbAndRoute)
{
    return requestCounts().value(verbAndRoute).toInt();
}

QStringList DevServerProcess::requestQueries(const QString &verbAndRoute)
{
    // This is the admin call of requestCounts(), read from its "queries" part; an unknown route
    // gives an empty list.
    return adminCall("GET", QStringLiteral("requests"), QByteArray())
        .value(QStringLiteral("queries"))
        .toMap()
        .value(verbAndRoute)
        .toStringList();
}

bool DevServerProcess::resetRequestCounts()
{
    // Without a reply the result reads as 0, which counts as failure.
    return admin(QStringLiteral("requests/reset")).value(QStringLiteral("result")).toInt() == 200;
}

QString DevServerProcess::dateText(const QDateTime &when)
{
    // "hh" without an AM/PM mark means the 24-hour clock, so three in the afternoon is written as
    // 15. No time zone is named in the text.
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Builds the "Auth" value, which fits one path and one date text only: the signature hashes
// username, password and date joined without separators, and the key text hashes path and date.
// The path must come without its query, and the date must be the very text sent as "Date".
QByteArray DevServerProcess::authValue(const QString &urlPath, const QString &username, const QString &password,
                                       const QString &companyId, const QString &date)
{
    const QByteArray dateBytes = date.toUtf8();
    const QByteArray signature = sha1Hex(username.toUtf8() + password.toUtf8() + dateBytes);
    const QByteArray keyText = sha1Hex(urlPath.toUtf8() + dateBytes);
    const QByteArray plain = "{\"company_id\":" + companyIdJson(companyId) + ",\"username\":" +
                             gAppJsonQuote(username) + ",\"password\":" + gAppJsonQuote(password) +
                             ",\"signature\":\"" + signature + "\"}";
    bool ok = false;
    const QByteArray cipher = DesCipher::encrypt(plain, keyText, &ok);
    // Base64 can contain "+", "/" and "=", which are escaped here, "=" as "%3D". When encryption
    // fails the value is empty, and signedRequest() sends it like that.
    return ok ? cipher.toBase64().toPercentEncoding() : QByteArray();
}

QNetworkRequest DevServerProcess::request(const QString &pathAndQuery) const
{
    // The path is appended right after the port number, so it must begin with a slash.
    QNetworkRequest request(QUrl(baseUrl() + pathAndQuery));
    request.setRawHeader("User-Agent", "shuxia-client/PC");
    request.setRawHeader("Content-Type", "application/json;charset=utf-8");
    request.setRawHeader("CLIENT_VERSION_CODE", QByteArray::number(VEK_VERSION_CODE));
    request.setRawHeader("API", "10");
    return request;
}

QNetworkRequest DevServerProcess::signedRequest(const QString &pathAndQuery, const QString &username,
                                                const QString &password, const QString &companyId,
                                                const QString &date) const
{
    QNetworkRequest signedOne = request(pathAndQuery);
    // The text is fixed once for both headers. Asking for the time twice could cross a second, and
    // the signature would no longer match "Date".
    const QString when = date.isEmpty() ? dateText() : date;
    // QUrl::path() drops the query: "/pda/101/photo/download?type=1" is signed as
    // "/pda/101/photo/download".
    signedOne.setRawHeader("Auth", authValue(signedOne.url().path(), username, password, companyId, when));
    signedOne.setRawHeader("Date", when.toUtf8());
    return signedOne;
}

DevHttpReply DevServerProcess::send(const QNetworkRequest &request, const QByteArray &verb, const QByteArray &body,
                                    int timeoutMs)
{
    QNetworkReply *reply = networkAccessManager()->sendCustomRequest(request, verb, body);
    // While this loop waits, other events of the thread are still handled, so client objects
    // living in it keep working and their slots may run before send() returns.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(timeoutMs);
    // A quit() sent before exec() is lost, so a reply that is already finished must not enter the
    // loop; it would sit there until the timer fires.
    if (!reply->isFinished())
        loop.exec();
    DevHttpReply result;
    if (!reply->isFinished()) {
        // abort() leaves an ordinary network error behind, so this flag is what tells a timeout
        // from other failures.
        result.timedOut = true;
        reply->abort();
    }
    result.error = reply->error();
    // Without an HTTP answer the attribute is invalid and the status becomes 0.
    result.httpStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    result.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    result.body = reply->readAll();
    reply->deleteLater();
    return result;
}

QByteArray DevServerProcess::signedGet(const QString &pathAndQuery, const QString &username, const QString &password,
                                       const QString &companyId)
{
    // Only the body comes back, so a caller who must tell an error reply from real content needs
    // send() instead.
    return send(signedRequest(pathAndQuery, username, password, companyId)).body;
}

QVariantMap DevServerProcess::signedJson(const QByteArray &verb, const QString &pathAndQuery, const QVariantMap &body,
                                         const QString &username, const QString &password, const QString &companyId)
{
    // A DELETE with a filled map still carries it, and a POST with an empty map sends that map as
    // JSON.
    const bool withoutBody = body.isEmpty() && (verb == "GET" || verb == "DELETE");
    return send(signedRequest(pathAndQuery, username, password, companyId), verb,
                withoutBody ? QByteArray() : gAppJsonSerialize(body))
        .json();
}

bool DevServerProcess::holdSyncFilterList(const QString &userId, int delayMs)
{
    // The fault names the real path, not the route pattern: user "101" gives
    // "/pda/101/filter_ext/filter_exts".
    const QVariantMap fault =
        admin(QStringLiteral("fault"), {{QStringLiteral("path"), QStringLiteral("/pda/%1/filter_ext/filter_exts").arg(userId)},
                                        {QStringLiteral("delay_ms"), delayMs}});
    return fault.value(QStringLiteral("result")).toInt() == 200;
}
