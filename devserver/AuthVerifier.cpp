/*
 * Decides whether a request's Auth and Date headers belong to a known account. verify runs the
 * checks in a fixed order: Date format, decoding, signature, freshness, then account and password,
 * and the first one that fails ends it with a refusal. The raw Date bytes enter both the key and
 * the signature, so changing them breaks the decoding or the signature check. Nothing is stored
 * between requests; the store and the clock are only consulted.
 */
#include "AuthVerifier.h"

#include "DevClock.h"
#include "DevServerStore.h"

#include "DesCipher.h"
#include "JsonAdapter.h"

#include <QCryptographicHash>
#include <QDateTime>

#include <cstdlib>

// The admin clock call parses with this format too, so a change here alters what both accept.
const char *const AuthVerifier::DateFormat = "yyyy-MM-dd hh:mm:ss";

namespace {

// toHex gives lower-case digits, 40 for a SHA-1; both the key and the signature comparison depend
// on that case.
QByteArray sha1Hex(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha1).toHex();
}

// Account and credentials stay at their defaults, so a refused outcome carries no identity, even
// if decoding had succeeded.
AuthVerifier::Outcome refusal(int code, const QString &message)
{
    AuthVerifier::Outcome outcome;
    outcome.code = code;
    outcome.message = message;
    return outcome;
}

// The company id travels as a bare number; older clients may have quoted it.
bool readCompanyId(const QVariant &value, QString *companyId)
{
    // A whole number becomes its decimal text, so 102 and "102" give the same id. A fraction, a
    // null or a missing key fits neither branch and is refused.
    if (value.type() == QVariant::LongLong || value.type() == QVariant::Int) {
        *companyId = QString::number(value.toLongLong());
        return true;
    }
    if (value.type() == QVariant::String) {
        *companyId = value.toString();
        return true;
    }
    return false;
}

} // namespace

// The store and the clock are held by reference and must outlive the verifier.
AuthVerifier::AuthVerifier(DevServerStore &store, const DevClock &clock, int windowSeconds)
    : _store(store)
    , _clock(clock)
    , _windowSeconds(windowSeconds)
{
}

QByteArray AuthVerifier::keyText(const QString &path, const QByteArray &date)
{
    return sha1Hex(path.toUtf8() + date);
}

QByteArray AuthVerifier::signature(const QString &username, const QString &password, const QByteArray &date)
{
    return sha1Hex(username.toUtf8() + password.toUtf8() + date);
}

// Writes to credentials only on success, and to why only on failure and if the caller passed one.
bool AuthVerifier::decode(const QString &path, const QByteArray &auth, const QByteArray &date,
                          AuthCredentials *credentials, QString *why)
{
    auto fail = [why](const char *reason) {
        if (why)
            *why = QString::fromLatin1(reason);
        return false;
    };
    // Percent decoding comes first, since Base64's "+", "/" and "=" may arrive escaped. The abort
    // option refuses a stray character instead of skipping it.
    const auto base64 = QByteArray::fromBase64Encoding(QByteArray::fromPercentEncoding(auth),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!base64 || base64.decoded.isEmpty())
        return fail("not Base64");
    bool ok = false;
    // A wrong path or Date gives a different key and normally fails here. If the padding happens
    // to fit by chance, the JSON check below still stands in the way.
    const QByteArray plain = DesCipher::decrypt(base64.decoded, keyText(path, date), &ok);
    if (!ok)
        return fail("does not decrypt");
    JsonParseError error;
    const QVariant parsed = gAppJsonParse(plain, &error);
    if (error.isError() || parsed.type() != QVariant::Map)
        return fail("not a JSON object");
    const QVariantMap map = parsed.toMap();
    const QStringList textKeys{QStringLiteral("username"), QStringLiteral("password"), QStringLiteral("signature")};
    for (const QString &key : textKeys) {
        // An absent key has an invalid type, so this catches it along with values of another type,
        // such as a password sent as a bare number.
        if (map.value(key).type() != QVariant::String)
            return fail("a field is missing");
    }
    AuthCredentials decoded;
    if (!readCompanyId(map.value(QStringLiteral("company_id")), &decoded.companyId))
        return fail("company_id is missing");
    decoded.username = map.value(QStringLiteral("username")).toString();
    decoded.password = map.value(QStringLiteral("password")).toString();
    decoded.signature = map.value(QStringLiteral("signature")).toString();
    *credentials = decoded;
    return true;
}

AuthVerifier::Outcome AuthVerifier::verify(const QString &path, const QByteArray &auth, const QByteArray &date) const
{
    if (auth.isEmpty() || date.isEmpty())
        return refusal(DevResultCode::AuthInvalid, QStringLiteral("缺少认证信息"));
    // The parsed time serves only the freshness check; key and signature use the header's bytes as
    // sent.
    const QDateTime sent = QDateTime::fromString(QString::fromUtf8(date), QString::fromLatin1(DateFormat));
    if (!sent.isValid())
        return refusal(DevResultCode::AuthInvalid, QStringLiteral("认证信息无效"));

    Outcome outcome;
    if (!decode(path, auth, date, &outcome.credentials))
        return refusal(DevResultCode::AuthInvalid, QStringLiteral("认证信息无效"));
    // The signature proves the Date belongs to these credentials; without it an old Auth
    // value could be replayed with a fresh Date.
    if (outcome.credentials.signature.toLatin1() !=
        signature(outcome.credentials.username, outcome.credentials.password, date))
        return refusal(DevResultCode::AuthInvalid, QStringLiteral("认证签名无效"));
    // The absolute value allows a client clock that runs ahead as well as one behind. The limit
    // itself passes: with a window of 300, a gap of 300 seconds is accepted and 301 is not.
    if (std::llabs(sent.secsTo(_clock.now())) > _windowSeconds)
        return refusal(DevResultCode::AuthStale, QStringLiteral("请求时间与服务器时间相差过大，请校准本机时间"));

    outcome.account = _store.findAccount(outcome.credentials.username);
    // An unknown name and a wrong password get the same answer.
    if (!outcome.account.isValid() || !_store.checkPassword(outcome.account.id, outcome.credentials.password))
        return refusal(DevResultCode::AccountRefused, QStringLiteral("帐号不存在或密码错误"));
    return outcome;
}
