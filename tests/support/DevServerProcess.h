#pragma once

#include "DevHttpReply.h"
#include "TestChildProcess.h"

#include <QDateTime>
#include <QNetworkRequest>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>

#include <memory>

class CryptoInitializer;
class QNetworkAccessManager;

// A vek-devserver child process for a test: on a free loopback port, with its state in a
// temporary folder (or the one given with setDataDir), stopped with SIGTERM at the latest
// by the destructor and killed by the kernel if the test dies first. Its output goes to
// logPath(); the tail is printed when it fails to start or serves a failed test. The demo
// accounts it seeds are named in DemoAccounts.h.
//
// Signing a request in a test, the way the client does:
//     DevServerProcess server;
//     QVERIFY(server.start());
//     QVariantMap reply = server.signedJson("GET", "/pda/userinfo", {}, "demo", "demo123");
//     QByteArray png = server.signedGet("/pda/101/photo/download?type=1&obj_id=101", "demo", "demo123", "1");
//     QNetworkRequest request = server.signedRequest("/pda/101/contact/101", "demo", "demo123", "1");
// Fault injection and test set-up go through admin(), e.g.
//     server.admin("fault", {{"path", "/pda/userinfo"}, {"result", 4005}});
// (see devserver/AdminEndpoints.h for every admin call). Work done twice shows in the counts:
//     server.resetRequestCounts();
//     ... run the client ...
//     QCOMPARE(server.requestCount("PUT /pda/{uid}/file/{id}"), 1);
class DevServerProcess
{
public:
    DevServerProcess();
    ~DevServerProcess();
    DevServerProcess(const DevServerProcess &) = delete;
    DevServerProcess &operator=(const DevServerProcess &) = delete;

    // Starts the server and waits until it answers. A restart after stop() keeps the data
    // folder and tries the previous port first, so clients pointed at it find it again.
    bool start(QString *error = nullptr, const QStringList &extraArgs = {});
    // SIGTERM, then waits for the exit (kills after 10 s).
    void stop();
    // SIGKILL, as a crash would end it; start() then restarts it on the same data folder.
    void kill();
    bool isRunning() const;
    // Whether the last stop() ended in a normal exit with code 0.
    bool exitedCleanly() const { return _exitedCleanly; }

    quint16 port() const { return _port; }
    QString host() const;    // "127.0.0.1:PORT"
    QString baseUrl() const; // "http://127.0.0.1:PORT"
    QString dataDir() const { return _dataDir; }
    void setDataDir(const QString &dir) { _dataDir = dir; }
    // The temporary data folder start() makes goes to memory (/dev/shm) where the machine has
    // it: for benchmarks, where the server stands in for another machine and must not share
    // the client's disk.
    void keepDataInMemory() { _dataInMemory = true; }
    // "tcp://127.0.0.1:PORT" of a broker (MosquittoProcess::url()), passed as --mqtt.
    void setMqttUrl(const QString &url) { _mqttUrl = url; }

    // POSTs body as JSON to "/admin/<path>" (a path beginning with "/admin/" is taken as
    // is); returns the reply object, empty when there was none.
    QVariantMap admin(const QString &path, const QVariantMap &body = {});
    // Holds the user's sync filter list back for that long: a sync engine of that user waits in
    // its first analysis, so no walk or run changes what a test set up. False when refused.
    bool holdSyncFilterList(const QString &userId, int delayMs);
    // A request to the admin path as the server accepts it: "Content-Type: application/json"
    // and no "Origin" (the server refuses either with HTTP 403, as it would a web page).
    QNetworkRequest adminRequest(const QString &path) const;
    // The top of the user's own disk (his sync disk) as /pda/userinfo tells him; empty on failure.
    QString syncDiskOf(const QString &username, const QString &password);
    // A folder made in the folder (of any disk) through the admin path: its id, empty on failure.
    QString addFolder(const QString &parentId, const QString &name);
    // A file made in the folder (of any disk) through the admin path, with one version per
    // content, oldest first; its id, or empty when the file or one of its versions was not stored.
    QString addFileWithVersions(const QString &folderId, const QString &name, const QList<QByteArray> &contents);
    // How many requests the server has answered since it started or since the last reset,
    // per "VERB route-pattern" (e.g. "GET /pda/{uid}/contact/{id}"); the admin path is not
    // counted. requestCount() is 0 for a route never called.
    QVariantMap requestCounts();
    int requestCount(const QString &verbAndRoute);
    // The queries those requests carried, oldest first (the last 100 per route), each as
    // "name=value&..." with decoded values in name order, e.g. "circle_id=1&order_id=27&page_size=10";
    // the fields of a JSON object body come along as "body.<key>=<value>".
    QStringList requestQueries(const QString &verbAndRoute);
    bool resetRequestCounts();
    QString logPath() const { return _process.logPath(); }
    // For a server shared by several test functions (a member of the test object): call
    // from cleanup(), so the tail of the log follows the failure it may explain. A server
    // local to a test function does this by itself when it is destroyed.
    void printLogTailIfTestFailed() const { _process.printLogTailIfTestFailed(); }

    // The client's request signing: the Date text, and the "Auth" value for a URL path.
    static QString dateText(const QDateTime &when = QDateTime::currentDateTime());
    static QByteArray authValue(const QString &urlPath, const QString &username, const QString &password,
                                const QString &companyId, const QString &date);

    // A request for path (with query) carrying the client's fixed headers, unsigned.
    QNetworkRequest request(const QString &pathAndQuery) const;
    // The same, with "Auth" and "Date"; date defaults to now.
    QNetworkRequest signedRequest(const QString &pathAndQuery, const QString &username, const QString &password,
                                  const QString &companyId = QStringLiteral("0"),
                                  const QString &date = QString()) const;
    // Sends a request and waits for the whole reply.
    DevHttpReply send(const QNetworkRequest &request, const QByteArray &verb = "GET",
                      const QByteArray &body = QByteArray(), int timeoutMs = 15000);
    // A signed GET; the reply body.
    QByteArray signedGet(const QString &pathAndQuery, const QString &username, const QString &password,
                         const QString &companyId = QStringLiteral("0"));
    // A signed call with a JSON body (none for GET/DELETE with an empty map); the reply object.
    QVariantMap signedJson(const QByteArray &verb, const QString &pathAndQuery, const QVariantMap &body,
                           const QString &username, const QString &password,
                           const QString &companyId = QStringLiteral("0"));

    QNetworkAccessManager *networkAccessManager();

private:
    bool launch(quint16 port, const QStringList &extraArgs, QString *error);
    QVariantMap adminCall(const QByteArray &verb, const QString &path, const QByteArray &body);

    std::unique_ptr<CryptoInitializer> _crypto;
    std::unique_ptr<QTemporaryDir> _tempDir;
    std::unique_ptr<QNetworkAccessManager> _network;
    TestChildProcess _process;
    QString _dataDir;
    bool _dataInMemory = false;
    QString _mqttUrl;
    quint16 _port = 0;
    bool _exitedCleanly = false;
};
