#pragma once

#include <QByteArray>
#include <QString>

// The "Auth" header of a request: the account and a signature, DES-encrypted with a key
// derived from the URL path and the Date text, then Base64 and percent-encoded.
QByteArray generateAuthValue(const QString &urlPath, const QString &userName, const QString &password,
                             const QString &companyId, const QString &dateText);
// Its two halves: the signed account text, the same for every path within one Date text,
// and its encryption for one path.
QByteArray gAppAuthSignedPlainText(const QString &userName, const QString &password, const QString &companyId,
                                   const QString &dateText);
QByteArray gAppAuthValueOf(const QByteArray &signedPlainText, const QString &urlPath, const QString &dateText);

// What DesCipher::encrypt gives (DES-ECB, PKCS#7 padding, the key the first 8 bytes of
// keyText), through OpenSSL's DES calls: every request is signed, and QCA's cipher object,
// made anew per call, cost ~26,000 instructions a signature. Empty for a key under 8 bytes.
QByteArray gAppAuthEncrypt(const QByteArray &plain, const QByteArray &keyText);

// The JSON text that generateAuthValue encrypts; the values are escaped JSON strings, so no
// user name can break or change it.
QByteArray gAppAuthPlainText(const QString &userName, const QString &password, const QString &companyId,
                             const QString &signature);
