#include "DesCipher.h"

#include <QDebug>
#include <QtCrypto>

namespace {

const char *const kDesAlgorithm = "des-ecb-pkcs7";

QByteArray runCipher(QCA::Direction direction, const QByteArray &input, const QByteArray &keyText, bool *ok)
{
    if (ok)
        *ok = false;
    // Made without a key, so that a missing provider shows as a cipher without context instead
    // of a crash in setup(). Every request signs: this spares the separate, slower search of
    // the providers that QCA::isSupported makes.
    QCA::Cipher cipher(QStringLiteral("des"), QCA::Cipher::ECB, QCA::Cipher::PKCS7, direction);
    if (!cipher.context()) {
        qCritical() << "QCA des-ecb-pkcs7 is not supported";
        return QByteArray();
    }
    cipher.setup(direction, QCA::SymmetricKey(keyText), QCA::InitializationVector());
    // update() before final(): the order of the two calls matters.
    const QByteArray head = cipher.update(QCA::SecureArray(input)).toByteArray();
    if (!cipher.ok())
        return QByteArray();
    const QByteArray tail = cipher.final().toByteArray();
    if (!cipher.ok())
        return QByteArray();
    if (ok)
        *ok = true;
    return head + tail;
}

} // namespace

bool DesCipher::isSupported()
{
    return QCA::isSupported(kDesAlgorithm);
}

QByteArray DesCipher::encrypt(const QByteArray &plain, const QByteArray &keyText, bool *ok)
{
    return runCipher(QCA::Encode, plain, keyText, ok);
}

QByteArray DesCipher::decrypt(const QByteArray &cipher, const QByteArray &keyText, bool *ok)
{
    return runCipher(QCA::Decode, cipher, keyText, ok);
}

bool DesCipher::selfTest()
{
    // openssl enc -des-ecb -K 3031323334353637 -nosalt of "newPassw0rd".
    bool ok = false;
    const QByteArray cipher = encrypt("newPassw0rd", "0123456789abcdefghij", &ok);
    return ok && cipher.toBase64() == "uM0UVT7ThrEiire+IKDiag==";
}

QString gAppDesEncrypt(const QString &plain, const QString &keyText)
{
    bool ok = false;
    const QByteArray cipher = DesCipher::encrypt(plain.toUtf8(), keyText.toUtf8(), &ok);
    if (!ok)
        return QString();
    return QString::fromLatin1(cipher.toBase64().toPercentEncoding());
}

QString gAppDesDecrypt(const QString &encoded, const QString &keyText)
{
    const QByteArray cipher = QByteArray::fromBase64(QByteArray::fromPercentEncoding(encoded.toLatin1()),
                                                     QByteArray::AbortOnBase64DecodingErrors);
    if (cipher.isEmpty())
        return QString();
    bool ok = false;
    const QByteArray plain = DesCipher::decrypt(cipher, keyText.toUtf8(), &ok);
    return ok ? QString::fromUtf8(plain) : QString();
}
