#include "AuthValue.h"

#include "JsonAdapter.h"

#include <QCryptographicHash>
#include <QDebug>

#include <cstring>

// DES's own calls: the provider-based EVP interface of OpenSSL 3 keeps single DES in its
// legacy provider, which is not loaded here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/des.h>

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

QByteArray gAppAuthEncrypt(const QByteArray &plain, const QByteArray &keyText)
{
    if (keyText.size() < int(sizeof(DES_cblock)))
        return QByteArray();
    DES_cblock key;
    std::memcpy(key, keyText.constData(), sizeof key);
    DES_key_schedule schedule;
    DES_set_key_unchecked(&key, &schedule);
    // PKCS#7: 1 to 8 bytes of padding, each holding the count.
    const int blockSize = int(sizeof(DES_cblock));
    const int padding = blockSize - plain.size() % blockSize;
    QByteArray padded = plain;
    padded.append(padding, char(padding));
    QByteArray cipher(padded.size(), Qt::Uninitialized);
    for (int at = 0; at < padded.size(); at += blockSize) {
        DES_ecb_encrypt(reinterpret_cast<const_DES_cblock *>(padded.data() + at),
                        reinterpret_cast<DES_cblock *>(cipher.data() + at), &schedule, DES_ENCRYPT);
    }
    return cipher;
}

QByteArray gAppAuthSignedPlainText(const QString &userName, const QString &password, const QString &companyId,
                                   const QString &dateText)
{
    const QByteArray signature = sha1Hex(userName + password + dateText);
    return gAppAuthPlainText(userName, password, companyId, QString::fromLatin1(signature));
}

QByteArray gAppAuthValueOf(const QByteArray &signedPlainText, const QString &urlPath, const QString &dateText)
{
    // The key is derived per request from the path and the time; nothing of it is stored.
    const QByteArray keyText = sha1Hex(urlPath + dateText);
    // Without DES, encrypt() logs it and fails: no value.
    const QByteArray cipher = gAppAuthEncrypt(signedPlainText, keyText);
    if (cipher.isEmpty())
        return QByteArray();
    return cipher.toBase64().toPercentEncoding();
}

QByteArray generateAuthValue(const QString &urlPath, const QString &userName, const QString &password,
                             const QString &companyId, const QString &dateText)
{
    return gAppAuthValueOf(gAppAuthSignedPlainText(userName, password, companyId, dateText), urlPath, dateText);
}
