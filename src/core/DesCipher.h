#pragma once

#include <QByteArray>
#include <QString>

// DES in ECB mode with PKCS#7 padding. A key text longer than 8 bytes contributes its
// first 8 bytes, as the cipher provider does; the server applies the same rule.
class DesCipher
{
public:
    static bool isSupported();
    // Empty result and ok == false when DES is unavailable or the input is not valid cipher text.
    static QByteArray encrypt(const QByteArray &plain, const QByteArray &keyText, bool *ok = nullptr);
    static QByteArray decrypt(const QByteArray &cipher, const QByteArray &keyText, bool *ok = nullptr);
    // Encrypts a known vector and compares it with the known answer, so a provider that
    // silently misbehaves is noticed at start-up.
    static bool selfTest();
};

// Percent-encoded Base64 of the DES cipher text of the UTF-8 bytes of plain; "" without DES.
QString gAppDesEncrypt(const QString &plain, const QString &keyText);
// The reverse of gAppDesEncrypt; a null string when the text does not decrypt.
QString gAppDesDecrypt(const QString &encoded, const QString &keyText);
