/*
 * Serves file previews in two steps, because the web view cannot sign its request. The signed
 * question checks the user's rights, settles the version and stores a ticket under a random token;
 * the page request takes that ticket out and renders HTML from it. Rights are looked at in the
 * first step, while the second checks just the ticket and that the file still exists. An admin
 * call can make the first step answer with an empty address for a while.
 */
#include "PreviewEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerStore.h"
#include "ItemAccess.h"
#include "ItemName.h"

#include <QFile>
#include <QRandomGenerator>

namespace {

const qint64 kTicketLifeMs = 120 * 1000;
const qint64 kMaxPreviewText = 256 * 1024;

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

enum class PreviewKind { None, Text, Document };

// The extension is lowercased first, so "Plan.PDF" counts as a document; an extension in neither
// list gets no preview.
PreviewKind previewKindOf(const QString &fileName)
{
    static const QStringList text{"txt", "md", "csv", "log", "json", "xml", "ini", "c", "h", "cpp", "py", "sh"};
    static const QStringList documents{"doc", "docx", "xls", "xlsx", "ppt", "pptx", "pdf"};
    const QString extension = ItemName::split(fileName).extension.toLower();
    if (text.contains(extension))
        return PreviewKind::Text;
    return documents.contains(extension) ? PreviewKind::Document : PreviewKind::None;
}

QByteArray html(const QString &title, const QString &text)
{
    const QString escapedTitle = title.toHtmlEscaped();
    // Both values go into one arg call, which fills the places in a single pass: a title
    // containing "%2" stays as it is instead of pulling in the text.
    return QStringLiteral("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title></head><body>"
                          "<h1>%1</h1><pre id=\"text\">%2</pre><p id=\"script\">页面脚本未运行</p>"
                          "<script>document.getElementById('script').textContent='页面脚本已运行';</script>"
                          "</body></html>")
        .arg(escapedTitle, text.toHtmlEscaped())
        .toUtf8();
}

} // namespace

PreviewEndpoints::PreviewEndpoints(DevServerContext &context)
    : _context(context)
{
}

void PreviewEndpoints::registerRoutes(DevRouter &router)
{
    router.add("GET", QStringLiteral("/pda/{uid}/preview/{rid}/url"), DevAccess::User,
               [this](DevCall &call) { previewUrl(call); });
    router.add("GET", QStringLiteral("/preview/page/{token}"), DevAccess::Public, [this](DevCall &call) { page(call); });
    router.add("POST", QStringLiteral("/admin/preview"), DevAccess::Admin, [this](DevCall &call) { setEmptyFor(call); });
}

void PreviewEndpoints::previewUrl(DevCall &call)
{
    DevServerStore &store = _context.store;
    const DevFile file = store.file(call.param(key("rid")).toLongLong());
    // A file the user may not read gets the same answer as a missing one, so the reply does not
    // reveal that it exists. This must come before the preview right, whose refusal does.
    if (!file.isValid() || file.version == 0 || !ItemAccess::canReadFile(store, call.user(), file))
        return call.fail(DevResultCode::NotFound, QStringLiteral("文件不存在或已被删除"));
    if (!ItemAccess::canPreviewFile(store, call.user(), file))
        return call.fail(DevResultCode::Forbidden, QStringLiteral("您没有预览的权限"));
    const DevFileVersion version = store.fileVersion(file.id, call.query(key("version")).toInt());
    if (!version.isValid())
        return call.fail(DevResultCode::NotFound, QStringLiteral("该版本不存在"));
    // A default QDeadlineTimer has already expired, so addresses are handed out until the admin
    // call sets a delay.
    if (previewKindOf(file.name) == PreviewKind::None || !_emptyUntil.hasExpired())
        return call.reply({{key("preview_url"), QString()}});
    Ticket ticket;
    ticket.fileId = file.id;
    // Stores the number found, not the one asked for: a request for version 0 stays tied to what
    // was current then, even if a newer version arrives before the fetch.
    ticket.version = version.version;
    ticket.expiry = QDeadlineTimer(kTicketLifeMs);
    const QString url = call.baseUrl() + QStringLiteral("/preview/page/") + newToken(ticket);
    call.reply({{key("preview_url"), url}});
}

QString PreviewEndpoints::newToken(const Ticket &ticket)
{
    // Tickets that were never fetched have no other way out of the table, so each new token first
    // sweeps the expired ones.
    for (auto it = _tickets.begin(); it != _tickets.end();)
        it = it->expiry.hasExpired() ? _tickets.erase(it) : std::next(it);
    QString token;
    do {
        quint32 words[4];
        QRandomGenerator::system()->fillRange(words);
        token.clear();
        // Each word is padded to eight digits, 0x2a becoming "0000002a", so four words always give
        // 32.
        for (const quint32 word : words)
            token += QStringLiteral("%1").arg(word, 8, 16, QLatin1Char('0'));
    } while (_tickets.contains(token));
    _tickets.insert(token, ticket);
    return token;
}

void PreviewEndpoints::page(DevCall &call)
{
    // One fetch per token: whatever comes of it, the address is used up.
    const Ticket ticket = _tickets.take(call.param(key("token")));
    const DevFile file = _context.store.file(ticket.fileId);
    QByteArray body;
    // An unknown or used token yields a default ticket, whose fileId is 0.
    if (ticket.fileId == 0 || ticket.expiry.hasExpired() || !file.isValid())
        body = html(QStringLiteral("预览已失效"), QStringLiteral("预览已失效，请重新打开预览。"));
    else
        body = pageOf(file, ticket.version);
    call.response().setBytes(body, "text/html; charset=utf-8");
    call.response().addHeader("Cache-Control", "no-store");
}

QByteArray PreviewEndpoints::pageOf(const DevFile &file, int versionNumber)
{
    const DevFileVersion version = _context.store.fileVersion(file.id, versionNumber);
    // A version that has gone since the ticket was issued also ends here, before its md5 is used
    // for a path.
    if (previewKindOf(file.name) == PreviewKind::Document || !version.isValid())
        return html(file.name, QStringLiteral("%1\n大小：%2 字节\n版本：%3")
                                    .arg(file.name, QString::number(version.size), QString::number(version.version)));
    QFile content(_context.store.contentPath(version.md5));
    if (!content.open(QIODevice::ReadOnly))
        return html(file.name, QStringLiteral("文件内容暂时无法读取。"));
    return html(file.name, QString::fromUtf8(content.read(kMaxPreviewText)));
}

void PreviewEndpoints::setEmptyFor(DevCall &call)
{
    QVariantMap body;
    call.jsonBody(&body);
    const qint64 milliseconds = body.value(key("empty_for_ms")).toLongLong();
    // A missing or non-numeric value reads as 0, which ends a running delay; 3600000 is still
    // accepted.
    if (milliseconds < 0 || milliseconds > 3600 * 1000)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("empty_for_ms must be 0 to 3600000"));
    _emptyUntil = QDeadlineTimer(milliseconds);
    call.reply({{key("empty_for_ms"), milliseconds}});
}
