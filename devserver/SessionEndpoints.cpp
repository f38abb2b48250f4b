/*
 * Answers the requests around an account and its users, from the public probe and installer
 * download to contact cards, password changes and photos. The handlers keep no state of their own:
 * each reads the call, refuses bad input with call.fail() and an immediate return, and then turns
 * to the shared context for data. Most answer with a map of named values, while installer() and
 * photo() put raw bytes into the response. Where a person is looked up, the order of checks is
 * malformed id, unknown person, other company.
 */
#include "SessionEndpoints.h"

#include "DevCall.h"
#include "DevResultCode.h"
#include "DevRouter.h"
#include "DevServerConfig.h"
#include "DevServerStore.h"
#include "PushPublisher.h"
#include "SoftwareRelease.h"

#include "DesCipher.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QImage>
#include <QPainter>
#include <QUrl>

namespace {

// Texts that the client percent-decodes before use.
QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// One user of an account together with the company he belongs to. The ids go out as text and the
// free texts percent-encoded, while lock_status is passed on as stored.
QVariantMap companyEntry(const DevUser &user)
{
    return {
        {QStringLiteral("id"), QString::number(user.id)},
        {QStringLiteral("company_id"), QString::number(user.companyId)},
        {QStringLiteral("company_name"), encoded(user.companyName)},
        {QStringLiteral("sync_disk_id"), QString::number(user.syncDiskId)},
        {QStringLiteral("lock_status"), user.lockStatus},
        {QStringLiteral("expire_info"), encoded(user.expireInfo)},
        {QStringLiteral("name"), encoded(user.name)},
        {QStringLiteral("service_phone"), encoded(user.servicePhone)},
        {QStringLiteral("service_qq"), encoded(user.serviceQq)},
        {QStringLiteral("service_mail"), encoded(user.serviceMail)},
    };
}

// On failure *id is overwritten with 0, so a default the caller put there is gone and the return
// value must be checked. Empty text fails too.
bool readId(const QString &text, qint64 *id)
{
    bool ok = false;
    *id = text.toLongLong(&ok);
    return ok;
}

QSize photoSize(const QString &sizeText)
{
    // The separator may be "x" or "X". "120x90" gives 120 by 90 and "5x1000" is clamped to 8 by
    // 512, while "80", "0x50" or no text at all falls back to 80 by 80.
    const QStringList parts = sizeText.split(QLatin1Char('X'), Qt::KeepEmptyParts, Qt::CaseInsensitive);
    const int width = parts.size() == 2 ? parts.at(0).toInt() : 0;
    const int height = parts.size() == 2 ? parts.at(1).toInt() : 0;
    if (width <= 0 || height <= 0)
        return QSize(80, 80);
    return QSize(qBound(8, width, 512), qBound(8, height, 512));
}

// A plain avatar whose colour follows the object, so different people look different.
QByteArray avatarPng(const QString &objectKey, const QSize &size)
{
    // The digest only spreads keys over colours: the same key gives the same picture each time,
    // with nothing stored.
    const QByteArray digest = QCryptographicHash::hash(objectKey.toUtf8(), QCryptographicHash::Md5);
    // Halving and adding 64 keeps each channel between 64 and 191, so the lighter figure stands
    // out: a byte of 240 gives 184. The cast matters because char may be signed, and 240 would
    // then count as -16 and give 56.
    const QColor colour(quint8(digest.at(0)) / 2 + 64, quint8(digest.at(1)) / 2 + 64, quint8(digest.at(2)) / 2 + 64);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour.lighter(160));
    const int w = size.width();
    const int h = size.height();
    // The head: at 80 by 80 a circle 32 wide, starting at 24, 10.
    painter.drawEllipse(QRect(w * 3 / 10, h / 8, w * 2 / 5, h * 2 / 5));
    // The shoulders: at 80 by 80 this ellipse starts at y 48 and is 48 tall, so it runs past the
    // lower edge and only its upper part shows.
    painter.drawEllipse(QRect(w / 6, h * 3 / 5, w * 2 / 3, h * 3 / 5));
    // Painting has to be finished before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

SessionEndpoints::SessionEndpoints(DevServerContext &context)
    : _context(context)
{
}

void SessionEndpoints::registerRoutes(DevRouter &router)
{
    // Turns a member function into the callable the router takes. It captures this, so the object
    // must live as long as the router may call its routes.
    auto bind = [this](void (SessionEndpoints::*method)(DevCall &)) {
        return [this, method](DevCall &call) { (this->*method)(call); };
    };
    router.add("GET", QStringLiteral("/"), DevAccess::Public, bind(&SessionEndpoints::probe));
    router.add("GET", QStringLiteral("/pda/software"), DevAccess::Public, bind(&SessionEndpoints::software));
    router.add("GET", QStringLiteral("/download/{file}"), DevAccess::Public, bind(&SessionEndpoints::installer));
    // Account access is enough here because the path names no user: the reply lists the account's
    // users, whose ids fit the {uid} of the other paths.
    router.add("GET", QStringLiteral("/pda/userinfo"), DevAccess::Account, bind(&SessionEndpoints::userInfo));
    router.add("GET", QStringLiteral("/pda/{uid}/contact/{id}"), DevAccess::User, bind(&SessionEndpoints::contactCard));
    router.add("PUT", QStringLiteral("/pda/{uid}/userinfo"), DevAccess::User, bind(&SessionEndpoints::loginLog));
    router.add("PUT", QStringLiteral("/pda/{uid}/userinfo/password"), DevAccess::User,
               bind(&SessionEndpoints::changePassword));
    router.add("POST", QStringLiteral("/pda/{uid}/userinfo/unread_num"), DevAccess::User,
               bind(&SessionEndpoints::unreadCount));
    router.add("GET", QStringLiteral("/pda/{uid}/photo/download"), DevAccess::User, bind(&SessionEndpoints::photo));
}

// The process id lets a starter tell its own server from another one already on the port.
void SessionEndpoints::probe(DevCall &call)
{
    call.reply({{QStringLiteral("message"), QStringLiteral("vek-devserver")},
                {QStringLiteral("pid"), QCoreApplication::applicationPid()}});
}

void SessionEndpoints::software(DevCall &call)
{
    call.reply(SoftwareRelease::reply(_context.store, call.serverHost()));
}

void SessionEndpoints::installer(DevCall &call)
{
    const QByteArray bytes = SoftwareRelease::installer(_context.store, call.param(QStringLiteral("file")));
    // The installer is fetched by a plain download, not a REST client: a missing file must
    // be an HTTP error, or the error text would be saved as the installer.
    if (bytes.isEmpty()) {
        call.response().setBytes("no such installer\n", "text/plain", 404);
        return;
    }
    call.response().setBytes(bytes, "application/octet-stream");
}

void SessionEndpoints::userInfo(DevCall &call)
{
    QVariantList users;
    const QList<DevUser> accountUsers = _context.store.usersOfAccount(call.account().id);
    for (const DevUser &user : accountUsers)
        users.append(companyEntry(user));
    // Without a configured broker push_host is an empty text.
    call.reply({{QStringLiteral("users"), users}, {QStringLiteral("push_host"), _context.push.pushHost()}});
}

void SessionEndpoints::contactCard(DevCall &call)
{
    qint64 personId = 0;
    if (!readId(call.param(QStringLiteral("id")), &personId))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("联系人编号无效"));
    const DevUser &me = call.user();
    const DevUser person = _context.store.user(personId);
    if (!person.isValid())
        return call.fail(DevResultCode::NotFound, QStringLiteral("联系人不存在"));
    if (person.companyId != me.companyId)
        return call.fail(DevResultCode::Forbidden, QStringLiteral("无权查看该联系人"));
    const bool own = person.id == me.id;
    // Someone who is not visible still has a card, but the mobile number, email and telephone go
    // out empty unless the caller looks at his own. The visible flag is sent as well, so the
    // client can tell hidden from blank.
    const bool showPrivate = own || person.visible;
    call.reply({
        {QStringLiteral("id"), QString::number(person.id)},
        {QStringLiteral("company_id"), QString::number(person.companyId)},
        {QStringLiteral("name"), encoded(person.name)},
        {QStringLiteral("orgs"), person.orgs},
        {QStringLiteral("title"), encoded(person.title)},
        {QStringLiteral("visible"), person.visible},
        {QStringLiteral("mobile"), showPrivate ? person.mobile : QString()},
        {QStringLiteral("email"), showPrivate ? person.email : QString()},
        {QStringLiteral("tel"), showPrivate ? person.tel : QString()},
        {QStringLiteral("signature"), encoded(person.signature)},
        {QStringLiteral("photo"), person.photo},
        {QStringLiteral("is_friend"), !own && _context.store.isFriend(me.id, person.id)},
    });
}

void SessionEndpoints::loginLog(DevCall &call)
{
    QVariantMap body;
    if (!call.jsonBody(&body) || !body.contains(QStringLiteral("company_id")))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    // The company id may come as a number or as text, since toString() turns either into text.
    // Only its absence is refused.
    const QString companyId = body.value(QStringLiteral("company_id")).toString();
    if (!_context.store.addLoginLog(call.user().id, companyId, call.request().remoteAddress))
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    call.reply({});
}

void SessionEndpoints::changePassword(DevCall &call)
{
    QVariantMap body;
    // A missing password gives an invalid variant, whose type is not String, so this one test
    // covers both a missing and a non-text value.
    if (!call.jsonBody(&body) || body.value(QStringLiteral("password")).type() != QVariant::String)
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    const QString password = gAppDesDecrypt(body.value(QStringLiteral("password")).toString(),
                                            _context.config.passwordKey);
    // A null result stands for text that could not be decrypted. This must be tested before
    // isEmpty(), which is also true for a null string and would report an empty password instead.
    if (password.isNull())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("新密码无法解密"));
    if (password.isEmpty())
        return call.fail(DevResultCode::BadRequest, QStringLiteral("新密码不能为空"));
    // The password belongs to the account, not just to the user named in the path.
    if (!_context.store.setPassword(call.account().id, password))
        return call.fail(DevResultCode::Internal, QStringLiteral("服务器内部错误"));
    call.reply({});
}

void SessionEndpoints::unreadCount(DevCall &call)
{
    QVariantMap body;
    if (!call.jsonBody(&body))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    // The -1 stays only when the client sends no first_dynamic_id; an id that is sent but cannot
    // be read is refused rather than treated as absent.
    qint64 firstId = -1;
    if (body.contains(QStringLiteral("first_dynamic_id"))
        && !readId(body.value(QStringLiteral("first_dynamic_id")).toString(), &firstId))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    const int count = _context.store.newerDynamicCount(call.user().id, firstId);
    call.reply({{QStringLiteral("count"), QVariantMap{{QStringLiteral("dynamic_num"), count}}}});
}

void SessionEndpoints::photo(DevCall &call)
{
    // A missing or non-numeric type becomes 0 and is refused by the test below.
    const int type = call.query(QStringLiteral("type")).toInt();
    qint64 objectId = 0;
    if ((type != 1 && type != 2) || !readId(call.query(QStringLiteral("obj_id")), &objectId))
        return call.fail(DevResultCode::BadRequest, QStringLiteral("请求参数错误"));
    // Type 1 is a person, held to the same rule as contactCard(): known, and of the caller's
    // company.
    if (type == 1) {
        const DevUser person = _context.store.user(objectId);
        if (!person.isValid())
            return call.fail(DevResultCode::NotFound, QStringLiteral("联系人不存在"));
        if (person.companyId != call.user().companyId)
            return call.fail(DevResultCode::Forbidden, QStringLiteral("无权查看该联系人"));
    }
    // The type keeps person 42 ("1/42/...") apart from an object 42 of type 2, and another value
    // of "p" gives another key and so usually another colour.
    const QString key = QStringLiteral("%1/%2/%3").arg(type).arg(objectId).arg(call.query(QStringLiteral("p")));
    call.response().setBytes(avatarPng(key, photoSize(call.query(QStringLiteral("size")))), "image/png");
}
