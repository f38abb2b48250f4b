/*
 * Lets a user publish files and folders of his own disk under a link that opens without a login.
 * The /pda routes manage the caller's links; those that name one go through ownLink. The /s routes
 * serve web pages: no session is kept, so the pages behind the form repeat token and code in their
 * paths, openLink checks both each time, and reachable limits folders and files to what the link
 * holds. The /admin routes create, expire, clear and count links directly. Wrong codes are counted
 * in _guesses, shared between calls under _guessMutex.
 */
#include "OutChainEndpoints.h"

#include "DevCall.h"
#include "DevClock.h"
#include "DevOutChainRecords.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"
#include "IdList.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>
#include <QVariantList>

#include <cmath>

namespace {

const int kDefaultPageSize = 10;
const int kLargestPage = 100;
const int kThirtyDays = 30;
const qint64 kSecondsPerDay = 24 * 3600;
// Stored times are text in this form, written by timeText and read by parsedTime, so both must
// keep to it. Fractions of a second are dropped.
const char *const kTimeFormat = "yyyy-MM-dd hh:mm:ss";
// A four-letter code has fewer than half a million values: wrong guesses are paused.
const int kWrongCodesBeforePause = 10;
const qint64 kFirstPauseSeconds = 60;
const qint64 kLongestPauseSeconds = 3600;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString percentEncoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString timeText(const QDateTime &when)
{
    return when.toString(QString::fromLatin1(kTimeFormat));
}

QDateTime parsedTime(const QString &text)
{
    return QDateTime::fromString(text, QString::fromLatin1(kTimeFormat));
}

bool isChainCode(const QString &code)
{
    static const QRegularExpression fourLetters(QStringLiteral("^[a-z]{4}$"));
    return fourLetters.match(code).hasMatch();
}

// The address part of a link: 16 characters a-z0-9, drawn so that nobody guesses another link.
QString newToken()
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString token;
    // sizeof counts the closing NUL, hence the - 1: bounded(36) draws 0 to 35. system() is the
    // operating system's generator, whose output cannot be worked out from earlier tokens as a
    // seeded one's could.
    for (int i = 0; i < 16; ++i)
        token.append(QLatin1Char(kAlphabet[QRandomGenerator::system()->bounded(int(sizeof kAlphabet) - 1)]));
    return token;
}

// The title is escaped here but the body goes in as HTML, so callers must escape any name they put
// into it. The two-argument arg() fills both places in one pass: a "%2" inside a title stays text.
QByteArray page(const QString &title, const QString &body)
{
    return QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset='utf-8'><title>%1</title></head>"
                          "<body>%2</body></html>\n")
        .arg(title.toHtmlEscaped(), body)
        .toUtf8();
}

void refuse(DevCall &call, int httpStatus, const QString &text)
{
    call.response().setBytes(page(text, QStringLiteral("<p>%1</p>").arg(text)), "text/html; charset=utf-8", httpStatus);
}

// One answer for a link that is unknown or expired and for an item outside the link, so that a
// visitor cannot tell which it was.
void refuseGone(DevCall &call)
{
    refuse(call, 404, QStringLiteral("链接不存在或已失效"));
}

} // namespace

OutChainEndpoints::OutChainEndpoints(DevServerContext &context)
    : _context(context)
{
}

void OutChainEndpoints::registerRoutes(DevRouter &router)
{
    router.add("GET", QStringLiteral("/pda/{uid}/out_chain/list"), DevAccess::User,
               [this](DevCall &call) { list(call); });
    router.add("GET", QStringLiteral("/pda/{uid}/out_chain/{id}/detail"), DevAccess::User,
               [this](DevCall &call) { detail(call); });
    router.add("POST", QStringLiteral("/pda/{uid}/out_chain"), DevAccess::User,
               [this](DevCall &call) { create(call); });
    router.add("PUT", QStringLiteral("/pda/{uid}/out_chain/{id}"), DevAccess::User,
               [this](DevCall &call) { change(call); });
    router.add("DELETE", QStringLiteral("/pda/{uid}/out_chain/{id}"), DevAccess::User,
               [this](DevCall &call) { remove(call); });

    router.add("GET", QStringLiteral("/s/{token}"), DevAccess::Public, [this](DevCall &call) { publicForm(call); });
    // The form posts the code URL-encoded, where "+" means a space; QUrlQuery leaves "+" alone, so
    // it is replaced first. A "+" that was typed arrives as %2B and is decoded afterwards.
    router.add("POST", QStringLiteral("/s/{token}"), DevAccess::Public, [this](DevCall &call) {
        publicListing(call,
                      QUrlQuery(QString::fromUtf8(call.request().body).replace(QLatin1Char('+'), QLatin1Char(' ')))
                          .queryItemValue(key("code"), QUrl::FullyDecoded));
    });
    router.add("GET", QStringLiteral("/s/{token}/{code}"), DevAccess::Public,
               [this](DevCall &call) { publicListing(call, call.param(key("code"))); });
    router.add("GET", QStringLiteral("/s/{token}/{code}/folder/{id}"), DevAccess::Public,
               [this](DevCall &call) { publicFolder(call); });
    router.add("GET", QStringLiteral("/s/{token}/{code}/file/{id}"), DevAccess::Public,
               [this](DevCall &call) { publicFile(call); });
    // Every other path below a link is refused like an unknown link, as a page.
    for (const char *pattern :
         {"/s/{token}/{code}/{kind}", "/s/{token}/{code}/{kind}/{id}", "/s/{token}/{code}/{kind}/{id}/{more}"})
        router.add("GET", QString::fromLatin1(pattern), DevAccess::Public, [](DevCall &call) { refuseGone(call); });

    router.add("POST", QStringLiteral("/admin/out_chain"), DevAccess::Admin,
               [this](DevCall &call) { adminCreate(call); });
    router.add("POST", QStringLiteral("/admin/out_chain/expire"), DevAccess::Admin,
               [this](DevCall &call) { adminExpire(call); });
    router.add("POST", QStringLiteral("/admin/out_chain/clear"), DevAccess::Admin,
               [this](DevCall &call) { adminClear(call); });
    router.add("POST", QStringLiteral("/admin/out_chain/count"), DevAccess::Admin,
               [this](DevCall &call) { adminCount(call); });
}

QString OutChainEndpoints::statusText(const DevOutChain &link, const QDateTime &now)
{
    if (link.expireAt.isEmpty())
        return QStringLiteral("永久有效");
    // secsTo gives 0 when the stored time cannot be read, so such a link counts as expired, here
    // and in isExpired.
    const qint64 secondsLeft = now.secsTo(parsedTime(link.expireAt));
    if (secondsLeft <= 0)
        return QStringLiteral("已过期");
    // Rounded up: 1 second left is (1 + 86399) / 86400 = 1 day, 86401 seconds are 2 days, and a
    // fresh thirty-day link shows 30.
    const qint64 days = (secondsLeft + kSecondsPerDay - 1) / kSecondsPerDay;
    return QStringLiteral("%1天后过期").arg(days);
}

bool OutChainEndpoints::isExpired(const DevOutChain &link) const
{
    return !link.expireAt.isEmpty() && _context.clock.now().secsTo(parsedTime(link.expireAt)) <= 0;
}

void OutChainEndpoints::list(DevCall &call)
{
    bool ok = true;
    // No order_id and "-1" both become 0; other negative numbers and text are refused. ok starts
    // as true because an empty parameter skips its conversion.
    const QString order = call.query(key("order_id"));
    const qint64 orderId = order.isEmpty() || order == QLatin1String("-1") ? 0 : order.toLongLong(&ok);
    if (!ok || orderId < 0)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    const QString size = call.query(key("page_size"));
    int pageSize = size.isEmpty() ? kDefaultPageSize : size.toInt(&ok);
    if (!ok || pageSize < 1)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    pageSize = qMin(pageSize, kLargestPage);

    // One more than asked tells whether a next page follows.
    QList<DevOutChain> links = _context.store.outChains(call.user().id, orderId, pageSize + 1);
    const bool hasNextPage = links.size() > pageSize;
    if (hasNextPage)
        links.removeLast();
    const QDateTime now = _context.clock.now();
    QVariantList entries;
    for (const DevOutChain &link : qAsConst(links)) {
        const QString id = QString::number(link.id);
        entries.append(QVariantMap{{key("remote_id"), id},
                                   {key("title"), percentEncoded(link.title)},
                                   {key("status"), percentEncoded(statusText(link, now))},
                                   {key("visit_num"), link.visits},
                                   {key("order_id"), id}});
    }
    call.reply({{key("chain_list"), entries}, {key("has_next_page"), hasNextPage}});
}

// Answers the call itself when the link is missing or belongs to somebody else, in the same words
// for both. On an invalid link the caller must return without replying.
DevOutChain OutChainEndpoints::ownLink(DevCall &call)
{
    bool ok = false;
    const DevOutChain link = _context.store.outChain(call.param(key("id")).toLongLong(&ok));
    if (!ok || !link.isValid() || link.userId != call.user().id) {
        call.fail(DevResultCode::NotFound, QStringLiteral("外链不存在"));
        return {};
    }
    return link;
}

void OutChainEndpoints::detail(DevCall &call)
{
    const DevOutChain link = ownLink(call);
    if (!link.isValid())
        return;
    const QString url
        = link.urlOverride.isEmpty() ? call.baseUrl() + QStringLiteral("/s/") + link.token : link.urlOverride;
    call.reply({{key("chain_info"),
                 QVariantMap{{key("remote_id"), QString::number(link.id)},
                             {key("chain_url"), url},
                             {key("chain_code"), link.code},
                             {key("note"), percentEncoded(link.note)},
                             {key("status"), percentEncoded(statusText(link, _context.clock.now()))}}}});
}

// Everything is checked before the one addOutChain call, so a request with a single foreign or
// missing item stores nothing. expire_type 1 makes a permanent link, whose expireAt stays empty; 2
// ends after thirty days.
void OutChainEndpoints::create(DevCall &call)
{
    DevServerStore &store = _context.store;
    QVariantMap body;
    call.jsonBody(&body);
    DevOutChain link;
    link.userId = call.user().id;
    link.title = body.value(key("chain_title")).toString();
    link.code = body.value(key("chain_code")).toString();
    link.note = body.value(key("note")).toString();
    if (!isChainCode(link.code))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("提取码须为4位小写字母"));
    bool ok = false;
    link.expireType = body.value(key("expire_type")).toInt(&ok);
    if (!ok || (link.expireType != 1 && link.expireType != 2))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));

    const QString fileIds = body.value(key("file_ids")).toString();
    const QString folderIds = body.value(key("folder_ids")).toString();
    if (fileIds.trimmed().isEmpty() && folderIds.trimmed().isEmpty())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请选择要外链的文件"));
    QList<qint64> files, folders;
    const QString notAllowed = QStringLiteral("无权外链该文件");
    if (!IdList::read(fileIds, &files) || !IdList::read(folderIds, &folders))
        return call.fail(DevResultCode::Forbidden, notAllowed);
    QList<DevOutChainItem> items;
    for (qint64 id : qAsConst(files)) {
        const DevFile file = store.file(id);
        // ownerId alone would let through a file on a circle's disk, so the folder is looked at
        // too. Version 0 is refused, as the public pages do not show such a file either.
        if (!file.isValid() || file.version == 0 || file.ownerId != link.userId
            || store.folder(file.folderId).circleId != 0)
            return call.fail(DevResultCode::Forbidden, notAllowed);
        items.append({id, false});
    }
    for (qint64 id : qAsConst(folders)) {
        const DevFolder folder = store.folder(id);
        if (!folder.isValid() || folder.ownerId != link.userId || folder.circleId != 0)
            return call.fail(DevResultCode::Forbidden, notAllowed);
        items.append({id, true});
    }

    const QDateTime now = _context.clock.now();
    link.created = timeText(now);
    if (link.expireType == 2)
        link.expireAt = timeText(now.addDays(kThirtyDays));
    link.token = newToken();
    const qint64 id = store.addOutChain(link, items);
    if (id <= 0)
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    call.reply({{key("remote_id"), QString::number(id)}});
}

void OutChainEndpoints::change(DevCall &call)
{
    const DevOutChain link = ownLink(call);
    if (!link.isValid())
        return;
    QVariantMap body;
    call.jsonBody(&body);
    bool ok = false;
    // toInt gives 0 for a missing or unreadable type, and 0 is a valid one, so ok is tested too;
    // otherwise such a request would be taken for a change of the code.
    const int type = body.value(key("type")).toInt(&ok);
    bool stored = false;
    if (ok && type == 0) {
        const QString code = body.value(key("chain_code")).toString();
        if (!isChainCode(code))
            return call.fail(DevResultCode::BadRequest, QStringLiteral("提取码须为4位小写字母"));
        stored = _context.store.setOutChainCode(link.id, code);
    } else if (ok && type == 1) {
        if (link.expireAt.isEmpty()) {
            stored = true; // a permanent link stays permanent
        } else {
            const QDateTime now = _context.clock.now();
            // Extending starts from the later of now and the present end: a link with 5 days left
            // then has 35, while one that ended last week gets 30 from now and opens again.
            const QDateTime from = qMax(now, parsedTime(link.expireAt));
            stored = _context.store.setOutChainExpiry(link.id, 2, timeText(from.addDays(kThirtyDays)));
        }
    } else {
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    }
    if (!stored)
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    // True when the user has more links than the default page of 10 holds, whatever page_size the
    // client lists with.
    call.reply({{key("has_next_page"), _context.store.outChainCount(call.user().id) > kDefaultPageSize}});
}

void OutChainEndpoints::remove(DevCall &call)
{
    const DevOutChain link = ownLink(call);
    if (!link.isValid())
        return;
    if (!_context.store.removeOutChain(link.id))
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    call.reply({{key("has_next_page"), _context.store.outChainCount(call.user().id) > kDefaultPageSize}});
}

// The gate of the public pages behind the form. Returns the link only for the right code;
// otherwise the refusal is already in the response and the caller must just return.
DevOutChain OutChainEndpoints::openLink(DevCall &call, const QString &code)
{
    const DevOutChain link = _context.store.outChainByToken(call.param(key("token")));
    if (!link.isValid() || isExpired(link)) {
        refuseGone(call);
        return {};
    }
    const QDateTime now = _context.clock.now();
    // Counted per address: one that guesses must not pause the link for everyone who holds the code.
    const QPair<QString, QString> guesser(link.token, call.request().remoteAddress);
    // Held to the end, so that two requests at once cannot both start from the same count and lose
    // a wrong guess.
    std::lock_guard<std::mutex> lock(_guessMutex);
    const auto paused = _guesses.constFind(guesser);
    // Asked before the code is compared: during a pause the right code is refused as well, and
    // guesses made then are not counted.
    if (paused != _guesses.constEnd() && paused->pausedUntil.isValid() && now < paused->pausedUntil) {
        const qint64 minutes = (now.secsTo(paused->pausedUntil) + 59) / 60;
        refuse(call, 403, QStringLiteral("提取码错误次数过多，请%1分钟后再试").arg(minutes));
        return {};
    }
    if (code != link.code) {
        CodeGuesses &guesses = _guesses[guesser];
        // The tenth wrong code in a row starts a pause but is still answered as a plain wrong
        // code; the pause text comes from the next request on.
        if (++guesses.wrongInRow >= kWrongCodesBeforePause) {
            const int doublings = qMin(guesses.pauses, 6); // 2^6 minutes is past the longest pause
            // Pauses last 1, 2, 4, 8, 16 and 32 minutes, then 60 each (60 << 6 = 3840 seconds is
            // cut to 3600). The count of wrong codes starts again after each, the count of pauses
            // does not.
            guesses.pausedUntil = now.addSecs(qMin(kFirstPauseSeconds << doublings, kLongestPauseSeconds));
            guesses.wrongInRow = 0;
            ++guesses.pauses;
        }
        refuse(call, 403, QStringLiteral("提取码错误"));
        return {};
    }
    // The right code clears the count of pauses too, so a later series of wrong codes starts at
    // one minute again.
    _guesses.remove(guesser);
    return link;
}

bool OutChainEndpoints::reachable(const DevOutChain &link, qint64 id, bool isFolder)
{
    DevServerStore &store = _context.store;
    qint64 folderId = 0;
    // folderId becomes the folder to look for: the folder itself, or the one holding the file. It
    // is 0, and the answer false, for an item that is gone or a file at version 0.
    if (isFolder) {
        folderId = store.folder(id).isValid() ? id : 0;
    } else {
        const DevFile file = store.file(id);
        folderId = file.isValid() && file.version > 0 ? file.folderId : 0;
    }
    if (folderId == 0)
        return false;
    for (const DevOutChainItem &item : store.outChainItems(link.id)) {
        // An item of the link itself must match in kind as well as id, since a file and a folder
        // may have the same number.
        if (item.isFolder == isFolder && item.itemId == id)
            return true;
        if (!item.isFolder)
            continue;
        // Say folder 7 is linked and file 30 lies in its subfolder 9: folderId is 9, which the
        // tree of 7 contains. A linked file opens nothing but itself, not its neighbours.
        for (const DevFolder &below : store.folderTree(item.itemId)) {
            if (below.id == folderId)
                return true;
        }
    }
    return false;
}

// Shows the title before any code is given. The form has no action, so the browser posts to the
// same /s/{token} address, where the POST route takes the code.
void OutChainEndpoints::publicForm(DevCall &call)
{
    const DevOutChain link = _context.store.outChainByToken(call.param(key("token")));
    if (!link.isValid() || isExpired(link))
        return refuseGone(call);
    const QString body = QStringLiteral("<h1>%1</h1><form method='post'><label>提取码 <input name='code' maxlength='4'>"
                                        "</label> <button type='submit'>提取文件</button></form>")
                             .arg(link.title.toHtmlEscaped());
    call.response().setBytes(page(link.title, body), "text/html; charset=utf-8");
}

namespace {

// Kind and id make the path that publicFolder or publicFile answers: base /s/TOKEN/abcd with
// folder 7 gives /s/TOKEN/abcd/folder/7. A folder shows a closing slash in place of a size, so its
// size is ignored.
QString itemRow(const QString &base, bool isFolder, qint64 id, const QString &name, qint64 size)
{
    const QString href = QStringLiteral("%1/%2/%3").arg(base, isFolder ? key("folder") : key("file")).arg(id);
    const QString suffix = isFolder ? QStringLiteral("/") : QStringLiteral(" (%1 字节)").arg(size);
    return QStringLiteral("<li><a href='%1'>%2</a>%3</li>").arg(href.toHtmlEscaped(), name.toHtmlEscaped(), suffix);
}

// Where the rows of a listing point: the link's path with its code.
QString listingBase(const DevOutChain &link)
{
    return QStringLiteral("/s/%1/%2").arg(link.token, QString::fromLatin1(QUrl::toPercentEncoding(link.code)));
}

} // namespace

void OutChainEndpoints::publicListing(DevCall &call, const QString &code)
{
    DevServerStore &store = _context.store;
    const DevOutChain link = openLink(call, code);
    if (!link.isValid())
        return;
    QString rows;
    for (const DevOutChainItem &item : store.outChainItems(link.id)) {
        if (item.isFolder) {
            const DevFolder folder = store.folder(item.itemId);
            if (folder.isValid())
                rows += itemRow(listingBase(link), true, folder.id, folder.name, 0);
        } else {
            const DevFile file = store.file(item.itemId);
            if (file.isValid() && file.version > 0)
                rows += itemRow(listingBase(link), false, file.id, file.name, file.size);
        }
    }
    // Only this page counts as a visit, once the code was accepted; folder pages, file downloads
    // and wrong codes do not raise visit_num.
    store.countOutChainVisit(link.id);
    const QString body = QStringLiteral("<h1>%1</h1><ul>%2</ul>").arg(link.title.toHtmlEscaped(), rows);
    call.response().setBytes(page(link.title, body), "text/html; charset=utf-8");
}

void OutChainEndpoints::publicFolder(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevOutChain link = openLink(call, call.param(key("code")));
    if (!link.isValid())
        return;
    bool ok = false;
    const qint64 folderId = call.param(key("id")).toLongLong(&ok);
    // The right code opens the link, not the owner's whole disk: the id comes from the address and
    // could name any folder.
    if (!ok || !reachable(link, folderId, true))
        return refuseGone(call);
    QString rows;
    for (const DevDiskEntry &entry : store.diskEntries(folderId))
        rows += itemRow(listingBase(link), entry.isFolder, entry.id, entry.name, entry.size);
    const DevFolder folder = store.folder(folderId);
    const QString body = QStringLiteral("<h1>%1</h1><ul>%2</ul>").arg(folder.name.toHtmlEscaped(), rows);
    call.response().setBytes(page(folder.name, body), "text/html; charset=utf-8");
}

void OutChainEndpoints::publicFile(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevOutChain link = openLink(call, call.param(key("code")));
    if (!link.isValid())
        return;
    bool ok = false;
    const DevFile file = store.file(call.param(key("id")).toLongLong(&ok));
    if (!ok || !reachable(link, file.id, false))
        return refuseGone(call);
    const QString path = store.contentPath(file.md5);
    // filename* takes the name percent-encoded as UTF-8, so Chinese names survive and quotes or
    // line breaks in a name do not reach the header as such.
    const QByteArray disposition = "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(file.name);
    // Read once the lock is released: content files never change.
    call.response().buildLater([path, disposition](DevResponse &response) {
        // Works on the two captured copies alone; store and call must not be used in here, as this
        // runs after the lock is gone. The download header is added only once the file could be
        // opened.
        QFile content(path);
        if (!content.open(QIODevice::ReadOnly))
            return response.setBytes(
                page(QStringLiteral("链接不存在或已失效"), QStringLiteral("<p>链接不存在或已失效</p>")),
                "text/html; charset=utf-8", 404);
        response.setBytes(content.readAll(), "application/octet-stream");
        response.addHeader("Content-Disposition", disposition);
    });
}

// Stores links without the checks of create: owner, code and items are taken as sent, the code
// defaulting to abcd. With count above 1 the links share their items but each gets its own token,
// and they are titled 链接1, 链接2 and so on unless a title is given.
void OutChainEndpoints::adminCreate(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    DevOutChain link;
    link.userId = body.value(key("user_id")).toLongLong();
    link.code = body.value(key("chain_code"), key("abcd")).toString();
    link.note = body.value(key("note")).toString();
    link.expireType = body.value(key("expire_type"), 1).toInt();
    link.urlOverride = body.value(key("chain_url")).toString();
    const QDateTime now = _context.clock.now();
    // expired wins over expire_type: the link becomes one with an end, and that end lies a day
    // back.
    if (body.value(key("expired")).toBool()) {
        link.expireType = 2;
        link.expireAt = timeText(now.addDays(-1));
    } else if (link.expireType == 2) {
        link.expireAt = timeText(now.addDays(kThirtyDays));
    }
    QList<qint64> files, folders;
    IdList::read(body.value(key("file_ids")).toString(), &files);
    IdList::read(body.value(key("folder_ids")).toString(), &folders);
    QList<DevOutChainItem> items;
    for (qint64 id : qAsConst(files))
        items.append({id, false});
    for (qint64 id : qAsConst(folders))
        items.append({id, true});
    const bool titled = body.contains(key("title"));
    const int count = body.value(key("count"), 1).toInt();
    QVariantList ids;
    for (int i = 1; i <= count; ++i) {
        link.title = titled ? body.value(key("title")).toString() : QStringLiteral("链接%1").arg(i);
        link.token = newToken();
        link.created = timeText(now);
        const qint64 id = _context.store.addOutChain(link, items);
        if (id <= 0)
            return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
        ids.append(QString::number(id));
    }
    call.reply({{key("ids"), ids}});
}

void OutChainEndpoints::adminExpire(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    const qint64 id = body.value(key("id")).toLongLong();
    if (!_context.store.outChain(id).isValid())
        return call.fail(DevResultCode::NotFound, QStringLiteral("外链不存在"));
    // One second back is enough, since the second of expiry itself counts as expired. Type 2 is
    // stored along with it, so a permanent link becomes one with an end.
    _context.store.setOutChainExpiry(id, 2, timeText(_context.clock.now().addSecs(-1)));
    call.reply({});
}

void OutChainEndpoints::adminClear(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    if (!_context.store.clearOutChains(body.value(key("user_id")).toLongLong()))
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    call.reply({});
}

void OutChainEndpoints::adminCount(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    call.reply({{key("count"), _context.store.outChainCount(body.value(key("user_id")).toLongLong())}});
}
