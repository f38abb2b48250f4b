#pragma once

#include <QString>
#include <QVariantMap>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

// Where the server is and whom a reference client signs in as.
struct ProtocolAccount
{
    QString baseUrl; // "http://127.0.0.1:PORT"
    QString user;
    QString password;
    QString company;
    QString uid;
};

// A file of the user's own disk as an upload left it on the server.
struct RemoteFile
{
    QString rid;
    int version = 0;
    qint64 size = 0;
    QString md5;
};

// The benchmarks' reference for transfers: a bare client over libcurl that speaks the
// client's protocol for one file of the user's own disk, with the client's requests in the
// client's order (each reply names the next URL), its headers and signing, two blocks in
// flight and keep-alive connections offered on every request (the devserver answers one
// request per connection, so there each request connects anew, as the client's do).
// Nothing of the client's engine is around it, so what it takes per file is the
// protocol's own cost in this run.
//   upload:   the file's MD5; get_super_file_blocks (rid -1); each block not held, two at a
//             time, to post_url<n>; the completing get_super_file_blocks under the new rid
//   download: get_download_info; the blocks, two at a time, written at their offsets into
//             "<path>.part" and hashed as they line up; the MD5 checked; the part file
//             renamed to the path; get_download_info with is_finished=1
// One client belongs to one thread; run several on threads of their own for parallelism
// (ProtocolReference does).
class ProtocolClient
{
public:
    explicit ProtocolClient(const ProtocolAccount &account);
    ~ProtocolClient();
    ProtocolClient(const ProtocolClient &) = delete;
    ProtocolClient &operator=(const ProtocolClient &) = delete;

    // A new file named after localPath in folderId; stored describes it once the server
    // has confirmed it.
    bool upload(const QString &localPath, const QString &folderId, RemoteFile *stored);
    // The file's version (0: the current one) to localPath.
    bool download(const RemoteFile &file, const QString &localPath);

    QString errorString() const { return _error; }
    qint64 requestCount() const { return _requests; }

    static constexpr int ParallelBlocks = 2;

private:
    struct Exchange;
    using ExchangeUP = std::unique_ptr<Exchange>;

    ExchangeUP newExchange(const QString &pathAndQuery, const QByteArray &postBody = QByteArray());
    ExchangeUP newExchangeForUrl(const QString &url, const QByteArray &postBody);
    // The exchanges next() makes (null: none left), at most parallel at a time; each is
    // handed to done() once answered. False, with the error set, as soon as one fails.
    bool run(int parallel, const std::function<ExchangeUP()> &next, const std::function<bool(Exchange &)> &done);
    // One signed GET whose reply is a JSON object with result 200.
    bool askJson(const QString &pathAndQuery, QVariantMap *reply);
    bool fail(const QString &why);

    ProtocolAccount _account;
    void *_multi = nullptr;    // the CURLM handle: its connections are kept between requests
    std::vector<void *> _idle; // CURL handles not in use
    QString _error;
    qint64 _requests = 0;
};
