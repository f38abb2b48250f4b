/*
 * Transfers files over libcurl's multi interface, one blocking call per file. upload() and
 * download() build signed requests as Exchange objects and give run() two callbacks, one that
 * makes the next request and one that checks an answer. run() keeps a limited number in flight and
 * drives them on the calling thread, so the callbacks can share the locals of the method that made
 * them without locks. Easy handles move from _idle to an exchange and back; a failure leaves its
 * text in _error and ends the call with false.
 */
#include "ProtocolClient.h"

#include "DevServerProcess.h"
#include "JsonAdapter.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <curl/curl.h>

#include <deque>
#include <mutex>

namespace {

const qint64 kDownloadBlockSize = 2097152; // the client's download block
// A reply that takes longer than this is a broken run, not a slow one.
const long kRequestTimeoutSeconds = 120;

QString field(const char *name)
{
    return QString::fromLatin1(name);
}

size_t appendBody(char *data, size_t size, size_t count, void *target)
{
    static_cast<QByteArray *>(target)->append(data, int(size * count));
    return size * count;
}

// "Content-Ranges: bytes a-b/total" of a block reply, kept for the caller's check.
size_t keepContentRanges(char *data, size_t size, size_t count, void *target)
{
    // libcurl calls this for each header line, the status line included; lines that do not match
    // are skipped but still reported as consumed, since another count would abort the transfer.
    // "Content-Ranges: bytes 0-9/10" leaves "bytes 0-9/10" in the target.
    const QByteArray line = QByteArray(data, int(size * count)).trimmed();
    const QByteArray name = "content-ranges:";
    if (line.toLower().startsWith(name))
        *static_cast<QByteArray *>(target) = line.mid(name.size()).trimmed();
    return size * count;
}

// "bytes a-b/total", b inclusive, as block replies name their range.
bool readContentRanges(const QByteArray &text, qint64 *from, qint64 *to, qint64 *total)
{
    if (!text.startsWith("bytes "))
        return false;
    // "bytes 0-2097151/5000000" gives 0, 2097151 and 5000000. value() yields an empty array for a
    // missing part, whose conversion fails, so a short text returns false instead of reading past
    // the list. The outputs are written even then.
    const QList<QByteArray> range = text.mid(6).split('/');
    const QList<QByteArray> ends = range.value(0).split('-');
    bool ok[3] = {false, false, false};
    *from = ends.value(0).toLongLong(&ok[0]);
    *to = ends.value(1).toLongLong(&ok[1]);
    *total = range.value(1).toLongLong(&ok[2]);
    return range.size() == 2 && ends.size() == 2 && ok[0] && ok[1] && ok[2];
}

QVariantMap jsonObject(const QByteArray &body)
{
    return gAppJsonParse(body).toMap();
}

// Reads the result inside the JSON body, apart from the HTTP status that run() checks. A map
// without a result converts to 0 and counts as a failure.
bool isOk(const QVariantMap &reply)
{
    return reply.value(field("result")).toInt() == 200;
}

} // namespace

// One request with the buffers libcurl uses while it runs. The handle holds raw pointers to the
// body, header list, error text and reply, so the object must stay at its address until the
// transfer has ended; run() moves only the unique_ptr. The destructor leaves the easy handle
// alone, as run() returns it to _idle.
struct ProtocolClient::Exchange
{
    ~Exchange() { curl_slist_free_all(headers); }

    CURL *easy = nullptr;
    QByteArray url;
    QByteArray body; // sent with POST
    QByteArray reply;
    QByteArray contentRanges;
    curl_slist *headers = nullptr;
    char errorText[CURL_ERROR_SIZE] = {};
    // What the caller asked for with it.
    qint64 from = 0;
    qint64 to = 0;
};

namespace {

void *newMulti()
{
    // curl_global_init() has to come before other libcurl use, and clients may be created on
    // several threads at once; call_once runs it a single time and makes the other threads wait
    // for it.
    static std::once_flag initialised;
    std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    return curl_multi_init();
}

} // namespace

ProtocolClient::ProtocolClient(const ProtocolAccount &account)
    : _account(account)
    , _multi(newMulti())
{
}

ProtocolClient::~ProtocolClient()
{
    for (void *easy : _idle)
        curl_easy_cleanup(easy);
    curl_multi_cleanup(_multi);
}

bool ProtocolClient::fail(const QString &why)
{
    _error = why;
    return false;
}

ProtocolClient::ExchangeUP ProtocolClient::newExchange(const QString &pathAndQuery, const QByteArray &postBody)
{
    return newExchangeForUrl(_account.baseUrl + pathAndQuery, postBody);
}

// Signed and with the client's fixed headers, on a handle whose connection is kept.
ProtocolClient::ExchangeUP ProtocolClient::newExchangeForUrl(const QString &url, const QByteArray &postBody)
{
    auto exchange = std::make_unique<Exchange>();
    // An idle handle is preferred over a new one. The reset clears the options of its last
    // request, whose pointers led into an Exchange that is gone; live connections survive it.
    if (_idle.empty()) {
        exchange->easy = curl_easy_init();
    } else {
        exchange->easy = _idle.back();
        _idle.pop_back();
        curl_easy_reset(exchange->easy);
    }
    exchange->url = url.toUtf8();
    exchange->body = postBody;
    // The same date text goes into the Auth value and the Date header. authValue() gets the path
    // without its query.
    const QString date = DevServerProcess::dateText();
    const QByteArray auth =
        DevServerProcess::authValue(QUrl(url).path(), _account.user, _account.password, _account.company, date);
    const QList<QByteArray> headers{"User-Agent: shuxia-client/PC",
                                    "Content-Type: application/json;charset=utf-8",
                                    "CLIENT_VERSION_CODE: " + QByteArray::number(VEK_VERSION_CODE),
                                    "API: 10",
                                    "Accept-Encoding: *",
                                    "Auth: " + auth,
                                    "Date: " + date.toUtf8(),
                                    // libcurl would wait for "100 Continue" before a block.
                                    "Expect:"};
    for (const QByteArray &header : headers)
        exchange->headers = curl_slist_append(exchange->headers, header.constData());
    CURL *easy = exchange->easy;
    curl_easy_setopt(easy, CURLOPT_URL, exchange->url.constData());
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, exchange->headers);
    // Bypasses proxies for every host, also those set in the environment, so the requests go
    // straight to the server.
    curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(easy, CURLOPT_TCP_NODELAY, 1L);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT, kRequestTimeoutSeconds);
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, exchange->errorText);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &exchange->reply);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, keepContentRanges);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &exchange->contentRanges);
    // Lets run() find the exchange from the bare handle that libcurl reports as finished.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, exchange.get());
    // A null body means GET, an empty but non-null one a POST of length 0. libcurl does not copy
    // POSTFIELDS, hence the pointer to the exchange's own body and not to the parameter.
    if (!postBody.isNull()) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, exchange->body.constData());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(exchange->body.size()));
    }
    return exchange;
}

// Repeats perform, collect, refill and wait. After a failure no new request is started and later
// answers are not passed to done(), but the loop goes on until those in flight have ended, so
// their handles are back in _idle and the first error is the one reported.
bool ProtocolClient::run(int parallel, const std::function<ExchangeUP()> &next,
                         const std::function<bool(Exchange &)> &done)
{
    std::deque<ExchangeUP> running;
    bool more = true;
    bool ok = true;
    const auto refill = [&] {
        while (ok && more && int(running.size()) < parallel) {
            ExchangeUP exchange = next();
            if (!exchange) {
                more = false;
                break;
            }
            curl_multi_add_handle(_multi, exchange->easy);
            ++_requests;
            running.push_back(std::move(exchange));
        }
    };
    refill();
    while (!running.empty()) {
        int active = 0;
        curl_multi_perform(_multi, &active);
        int queued = 0;
        while (CURLMsg *message = curl_multi_info_read(_multi, &queued)) {
            if (message->msg != CURLMSG_DONE)
                continue;
            Exchange *finished = nullptr;
            curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &finished);
            const CURLcode code = message->data.result;
            long status = 0;
            curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
            curl_multi_remove_handle(_multi, message->easy_handle);
            _idle.push_back(message->easy_handle);
            if (ok && code != CURLE_OK)
                ok = fail(QStringLiteral("%1: %2").arg(QString::fromUtf8(finished->url),
                                                       QString::fromUtf8(finished->errorText)));
            else if (ok && status != 200)
                ok = fail(QStringLiteral("%1: HTTP %2").arg(QString::fromUtf8(finished->url)).arg(status));
            else if (ok)
                ok = done(*finished);
            // Destroys the exchange, so this has to come after done() and the error texts, which
            // read from it.
            for (auto it = running.begin(); it != running.end(); ++it) {
                if (it->get() == finished) {
                    running.erase(it);
                    break;
                }
            }
        }
        refill();
        // active was counted before the refill. When it is 0 the loop goes straight back to
        // perform, which starts any new requests; otherwise it waits for socket activity, for at
        // most 1000 ms.
        if (!running.empty() && active > 0)
            curl_multi_poll(_multi, nullptr, 0, 1000, nullptr);
    }
    return ok;
}

bool ProtocolClient::askJson(const QString &pathAndQuery, QVariantMap *reply)
{
    bool asked = false;
    const auto next = [&]() -> ExchangeUP {
        if (asked)
            return nullptr;
        asked = true;
        return newExchange(pathAndQuery);
    };
    return run(1, next, [&](Exchange &exchange) {
        *reply = jsonObject(exchange.reply);
        return isOk(*reply) || fail(pathAndQuery + QStringLiteral(": ") + QString::fromUtf8(exchange.reply));
    });
}

bool ProtocolClient::upload(const QString &localPath, const QString &folderId, RemoteFile *stored)
{
    QFile file(localPath);
    if (!file.open(QIODevice::ReadOnly))
        return fail(localPath + QStringLiteral(": ") + file.errorString());
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!hash.addData(&file))
        return fail(localPath + QStringLiteral(": not read"));
    RemoteFile remote;
    remote.md5 = QString::fromLatin1(hash.result().toHex());
    remote.size = file.size();
    const QString name = QString::fromLatin1(QUrl::toPercentEncoding(QFileInfo(localPath).fileName()));
    const auto question = [&](const QString &rid, int version) {
        return QStringLiteral("/pda/%1/fcommon/%2/get_super_file_blocks?file_name=%3&file_size=%4&upload_type=1"
                              "&type=1&folder_id=%5&file_md5=%6&file_version=%7")
            .arg(_account.uid, rid, name)
            .arg(remote.size)
            .arg(folderId, remote.md5)
            .arg(version);
    };

    QVariantMap reply;
    if (!askJson(question(QStringLiteral("-1"), 1), &reply))
        return false;
    remote.rid = reply.value(field("file_id")).toString();
    remote.version = reply.value(field("version")).toInt();
    // If the server already reports the file as uploaded, no block is sent and the method goes
    // straight to filling stored.
    if (!reply.value(field("is_uploaded")).toBool()) {
        const QString postUrl = reply.value(field("post_url")).toString();
        QVariantList missing;
        for (const QVariant &block : reply.value(field("blocks")).toList()) {
            if (!block.toMap().value(field("is_full")).toBool())
                missing.append(block);
        }
        int sent = 0;
        const auto nextBlock = [&]() -> ExchangeUP {
            if (sent >= missing.size())
                return nullptr;
            const QVariantMap block = missing.at(sent++).toMap();
            // A block held in part is continued after its uploaded bytes. end is exclusive here:
            // start 0, uploaded 40 and end 100 read 60 bytes from offset 40.
            const qint64 from = block.value(field("start")).toLongLong() + block.value(field("uploaded")).toLongLong();
            const qint64 to = block.value(field("end")).toLongLong();
            if (!file.seek(from))
                return nullptr;
            const QByteArray bytes = file.read(to - from);
            // An empty read can give a null array, which would turn the POST into a GET;
            // QByteArray("") is empty but not null.
            ExchangeUP exchange =
                newExchangeForUrl(postUrl + block.value(field("n")).toString(), bytes.isNull() ? QByteArray("") : bytes);
            const QByteArray ranges = QStringLiteral("Content-Ranges: bytes %1-%2/%3").arg(from).arg(to).arg(remote.size).toLatin1();
            exchange->headers = curl_slist_append(exchange->headers, ranges.constData());
            curl_easy_setopt(exchange->easy, CURLOPT_HTTPHEADER, exchange->headers);
            return exchange;
        };
        const auto blockAnswer = [&](Exchange &exchange) {
            const QVariantMap answer = jsonObject(exchange.reply);
            return (isOk(answer) && answer.value(field("is_full")).toBool())
                || fail(QString::fromUtf8(exchange.url) + QStringLiteral(": ") + QString::fromUtf8(exchange.reply));
        };
        if (!run(ParallelBlocks, nextBlock, blockAnswer))
            return false;
        if (sent < missing.size())
            return fail(localPath + QStringLiteral(": a block was not read"));
        // Uses the rid and version of the first reply. Without is_uploaded in this second answer
        // the upload fails, even if each block was accepted.
        if (!askJson(question(remote.rid, remote.version), &reply))
            return false;
        if (!reply.value(field("is_uploaded")).toBool())
            return fail(localPath + QStringLiteral(": not complete after every block"));
    }
    *stored = remote;
    return true;
}

bool ProtocolClient::download(const RemoteFile &remote, const QString &localPath)
{
    const auto info = [&](bool finished) {
        return QStringLiteral("/pda/%1/fcommon/%2/get_download_info?type=1&is_finished=%3&file_version=%4")
            .arg(_account.uid, remote.rid)
            .arg(finished ? 1 : 0)
            .arg(remote.version);
    };
    QVariantMap reply;
    if (!askJson(info(false), &reply))
        return false;
    const QString downloadUrl = reply.value(field("download_url")).toString();
    const QString md5 = reply.value(field("file_md5")).toString();
    const qint64 size = reply.value(field("file_size")).toLongLong();

    const QString partPath = localPath + QStringLiteral(".part");
    QFile part(partPath);
    if (!part.open(QIODevice::ReadWrite | QIODevice::Truncate))
        return fail(partPath + QStringLiteral(": ") + part.errorString());
    // Rounded up: 5000000 bytes need 3 blocks, two of 2097152 and a last one of 805696. An empty
    // file still takes one request.
    const qint64 blocks = size == 0 ? 1 : (size + kDownloadBlockSize - 1) / kDownloadBlockSize;
    qint64 asked = 0;
    // Blocks are hashed in order; one that arrives ahead waits in memory for the one before.
    QCryptographicHash hash(QCryptographicHash::Md5);
    qint64 hashed = 0;
    QMap<qint64, QByteArray> ahead;
    const auto nextBlock = [&]() -> ExchangeUP {
        if (asked >= blocks)
            return nullptr;
        const qint64 from = asked * kDownloadBlockSize;
        // to is inclusive: with 5000000 bytes, block 1 runs from 2097152 to 4194303 and the last
        // block ends at 4999999. For an empty file to is -1, and the qMax() below makes the header
        // ask for 0-0.
        const qint64 to = qMin(size, from + kDownloadBlockSize) - 1;
        ExchangeUP exchange = newExchangeForUrl(downloadUrl + QStringLiteral("&block_num=%1").arg(asked++), QByteArray());
        exchange->from = from;
        exchange->to = to;
        const QByteArray range = QStringLiteral("Range: bytes=%1-%2").arg(from).arg(qMax(from, to)).toLatin1();
        exchange->headers = curl_slist_append(exchange->headers, range.constData());
        curl_easy_setopt(exchange->easy, CURLOPT_HTTPHEADER, exchange->headers);
        return exchange;
    };
    const auto blockAnswer = [&](Exchange &exchange) {
        qint64 from = 0, to = 0, total = 0;
        // run() accepts status 200 only, so the status does not tell a block from a whole file;
        // this comparison of range, total and body length does. For an empty file only the empty
        // body counts.
        const bool fits = size == 0 ? exchange.reply.isEmpty()
                                    : readContentRanges(exchange.contentRanges, &from, &to, &total) && from == exchange.from
                                          && to == exchange.to && total == size && exchange.reply.size() == to - from + 1;
        if (!fits)
            return fail(QString::fromUtf8(exchange.url) + QStringLiteral(": not the range asked for"));
        if (size == 0)
            return true;
        if (!part.seek(from) || part.write(exchange.reply) != exchange.reply.size())
            return fail(partPath + QStringLiteral(": ") + part.errorString());
        ahead.insert(from, exchange.reply);
        // If the block at 2097152 arrives first it stays in ahead, as hashed is still 0. Once
        // block 0 is there both are hashed in turn and hashed reaches 4194304. Erasing each hit
        // frees its memory for the blocks still to come.
        for (auto it = ahead.find(hashed); it != ahead.end() && it.key() == hashed; it = ahead.find(hashed)) {
            hash.addData(it.value());
            hashed += it.value().size();
            ahead.erase(it);
        }
        return true;
    };
    if (!run(ParallelBlocks, nextBlock, blockAnswer))
        return false;
    part.close();
    // When run() succeeds every block has been answered, so ahead is empty and the hash covers the
    // whole file. A mismatch leaves the .part file behind and does not touch localPath.
    if (QString::fromLatin1(hash.result().toHex()).compare(md5, Qt::CaseInsensitive) != 0)
        return fail(localPath + QStringLiteral(": MD5 differs from the server's"));
    // QFile::rename() does not overwrite, so an existing target has to go first; if it cannot be
    // removed, the rename fails and reports it.
    QFile::remove(localPath);
    if (!QFile::rename(partPath, localPath))
        return fail(localPath + QStringLiteral(": not renamed into place"));
    // Sent only once the file is in place; if this request fails, download() returns false with
    // the file already at localPath.
    return askJson(info(true), &reply);
}
