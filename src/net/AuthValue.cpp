#include "AuthValue.h"

#include "DesCipher.h"
#include "JsonAdapter.h"

#include <QCryptographicHash>
#include <QDebug>

namespace {

QByteArray sha1Hex(const QString &text)
{
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1).toHex();
}

// The company id goes in as a bare number; anything that is not one must not reach the JSON.
QByteArray companyNumber(const QString &companyId)
{
    bool ok = false;
    const qlonglong number = companyId.trimmed().toLongLong(&ok);
    if (!ok) {
        qCritical() << "company id is not a number:" << companyId;
        return QByteArrayLiteral("0");
    }
    return QByteArray::number(number);
}

} // namespace

QByteArray gAppAuthPlainText(const QString &userName, const QString &password, const QString &companyId,
                             const QString &signature)
{
    return QByteArrayLiteral("{\"company_id\":") + companyNumber(companyId) + QByteArrayLiteral(",\"username\":")
        + gAppJsonQuote(userName) + QByteArrayLiteral(",\"password\":") + gAppJsonQuote(password)
        + QByteArrayLiteral(",\"signature\":") + gAppJsonQuote(signature) + '}';
}

QByteArray generateAuthValue(const QString &urlPath, const QString &userName, const QString &password,
                             const QString &companyId, const QString &dateText)
{
    // Without DES, encrypt() logs it and fails: no value.
    const QByteArray signature = sha1Hex(userName + password + dateText);
    // The key is derived per request from the path and the time; nothing of it is stored.
    const QByteArray keyText = sha1Hex(urlPath + dateText);
    const QByteArray plain = gAppAuthPlainText(userName, password, companyId, QString::fromLatin1(signature));
    bool ok = false;
    const QByteArray cipher = DesCipher::encrypt(plain, keyText, &ok);
    if (!ok)
        return QByteArray();
    return cipher.toBase64().toPercentEncoding();
}
