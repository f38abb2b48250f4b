/*
 * Collects the lower-cased names of the files and folders at the top of the own disk or of a
 * circle's disk, and answers once with the set. start() asks for the first page;
 * requestDidFinishLoad() adds each page's names to _names and either requests the next page or
 * finishes. A failed, cancelled or unusable reply ends the whole listing through finish(false).
 */
#include "UploadTargetNames.h"

#include "JSONResponseHandler.h"
#include "SessionServices.h"

#include <QDebug>
#include <QVariantList>
#include <QVariantMap>

#include <utility>

namespace {

const int kPageSize = 100;

QString text(const QVariantMap &map, const char *key)
{
    return map.value(QString::fromLatin1(key)).toString();
}

// A listed file's name is its name and its extension; a folder's is its name.
QString entryName(const QVariantMap &entry)
{
    // Name "report" with ext_type "pdf" gives "report.pdf"; an empty ext_type adds no dot.
    const QString name = text(entry, "name");
    const QString extension = text(entry, "ext_type");
    return extension.isEmpty() ? name : name + QLatin1Char('.') + extension;
}

QString ownDiskTop()
{
    // Without a session, or while it has no sync disk id, the top is asked for as "-1".
    SessionServices *session = SessionServices::installed();
    const QString id = session ? session->syncDiskId() : QString();
    return id.isEmpty() ? QStringLiteral("-1") : id;
}

} // namespace

UploadTargetNames::UploadTargetNames(const QString &circleId, Answer answer, QObject *parent)
    : BaseRestClient(parent), _circleId(circleId), _answer(std::move(answer))
{
}

void UploadTargetNames::start()
{
    requestPage(QStringLiteral("-1"));
}

void UploadTargetNames::requestPage(const QString &afterId)
{
    // The own disk lists its top (the sync disk's root, where a chat upload's "-1" goes) whole;
    // a circle's top comes in pages.
    const QString path = _circleId == QLatin1String("-1")
        ? QStringLiteral("/pda/%1/my_disk/%2?get_sync_type=2").arg(userKey(), ownDiskTop())
        : QStringLiteral("/pda/%1/circle/%2/folder/-1?get_type=1&order_id=%3&page_size=%4")
              .arg(userKey(), _circleId, afterId)
              .arg(kPageSize);
    HTTPRequest *request = createRequest(path, gHTTPMethodGet, QByteArray());
    // What is there now, never a stored answer.
    request->setCachePolicy(HTTPRequest::CacheStoreNot | HTTPRequest::CacheNoAnswer);
    request->start();
}

void UploadTargetNames::requestDidFinishLoad(const HTTPRequestSP &request)
{
    auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    if (!handler) {
        finish(false);
        return;
    }
    const QVariantMap reply = handler->json().toMap();
    const bool ownDisk = _circleId == QLatin1String("-1");
    const QVariantMap listing = ownDisk ? reply.value(QStringLiteral("my_disk")).toMap() : reply;
    // An empty folder passes as long as both keys are there. A reply without them must not count
    // as an empty listing, which would report every name as free.
    if (!listing.contains(QStringLiteral("folders")) || !listing.contains(QStringLiteral("files"))) {
        qWarning() << "the listing of the chat upload's folder holds no entries";
        finish(false);
        return;
    }
    QString lastId;
    // Folders go first, so lastId ends as the last file's id, or the last folder's when the page
    // has no files: folders 7 and 9 with file 12 ask for the next page after 12.
    for (const char *kind : {"folders", "files"}) {
        for (const QVariant &value : listing.value(QString::fromLatin1(kind)).toList()) {
            const QVariantMap entry = value.toMap();
            // "Report.PDF" and "report.pdf" become one entry, so a name has to be lower-cased
            // before it is looked up in the set.
            _names.insert(entryName(entry).toLower());
            lastId = text(entry, "id");
        }
    }
    if (!ownDisk && listing.value(QStringLiteral("has_next_page")).toBool()) {
        if (lastId.isEmpty()) {
            finish(false); // another page, and nothing to ask it after
            return;
        }
        requestPage(lastId);
        return;
    }
    finish(true);
}

void UploadTargetNames::requestDidFailLoad(const HTTPRequestSP &, const HTTPErrorSP &error)
{
    qWarning().noquote() << "the chat upload's folder could not be listed:" << (error ? error->message() : QString());
    finish(false);
}

void UploadTargetNames::requestDidCancelLoad(const HTTPRequestSP &)
{
    finish(false);
}

void UploadTargetNames::finish(bool listed)
{
    if (!_answer)
        return;
    // Taking the answer out first keeps it to one call; deleteLater() leaves this object and
    // _names valid while the answer runs.
    const Answer answer = std::exchange(_answer, Answer());
    deleteLater();
    // Names gathered before a later page failed are withheld, since a partial set would make taken
    // names look free.
    answer(listed, listed ? _names : QSet<QString>());
}
