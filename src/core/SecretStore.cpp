#include "SecretStore.h"

#include "AppSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSaveFile>
#include <QThread>
#include <QTimer>
#include <QtCrypto>

#include <qt5keychain/keychain.h>

namespace {

const QString kMarker = QStringLiteral("vekenc1:");
const QString kKeychainService = QStringLiteral("vek");
const QString kKeychainKey = QStringLiteral("secret-store-key");
constexpr int kKeySize = 32;
constexpr int kIvSize = 16;

bool hasSessionBus()
{
    return !qEnvironmentVariableIsSet("VEK_SECRET_FILE_ONLY") && qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
}

bool onGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

enum class KeychainAnswer { Found, NotFound, Failed };

template <typename Job>
QKeychain::Error runKeychainJob(Job &job)
{
    QEventLoop loop;
    bool finished = false;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    job.setAutoDelete(false);
    job.start();
    if (!finished)
        loop.exec();
    return finished ? job.error() : QKeychain::OtherError;
}

KeychainAnswer readKeychainKey(QByteArray *key)
{
    QKeychain::ReadPasswordJob job(kKeychainService);
    job.setKey(kKeychainKey);
    switch (runKeychainJob(job)) {
    case QKeychain::NoError:
        *key = job.binaryData();
        return KeychainAnswer::Found;
    case QKeychain::EntryNotFound:
        return KeychainAnswer::NotFound;
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
        return KeychainAnswer::NotFound; // no keychain at all: the key file serves
    default:
        return KeychainAnswer::Failed;
    }
}

bool writeKeychainKey(const QByteArray &key)
{
    QKeychain::WritePasswordJob job(kKeychainService);
    job.setKey(kKeychainKey);
    job.setBinaryData(key);
    return runKeychainJob(job) == QKeychain::NoError;
}

QByteArray readKeyFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QByteArray::fromBase64(file.readAll().trimmed());
}

bool writeKeyFile(const QString &path, const QByteArray &key)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(key.toBase64());
    return file.commit();
}

QByteArray randomBytes(int size)
{
    return QCA::Random::randomArray(size).toByteArray();
}

QByteArray runAes(QCA::Direction direction, const QByteArray &key, const QByteArray &iv, const QByteArray &input,
                  bool *ok)
{
    QCA::Cipher cipher(QStringLiteral("aes256"), QCA::Cipher::CBC, QCA::Cipher::PKCS7, direction,
                       QCA::SymmetricKey(key), QCA::InitializationVector(iv));
    const QByteArray head = cipher.update(QCA::SecureArray(input)).toByteArray();
    const QByteArray tail = cipher.final().toByteArray();
    *ok = cipher.ok();
    return head + tail;
}

// The loaded key, shared by every thread; only copies leave the lock.
class LoadedKey
{
public:
    static QByteArray get()
    {
        QMutexLocker lock(&mutex());
        return value();
    }
    static void set(const QByteArray &key)
    {
        QMutexLocker lock(&mutex());
        value() = key;
    }

private:
    static QMutex &mutex()
    {
        static QMutex instance;
        return instance;
    }
    static QByteArray &value()
    {
        static QByteArray instance;
        return instance;
    }
};

// Reads the stored key, or makes and stores a new one. A new key is made only when
// nothing can hold an older one: making one while the keychain is locked, slow or out of
// reach would orphan every secret stored under the old one.
QByteArray readOrMakeKey(const QString &path)
{
    QByteArray key = readKeyFile(path);
    if (key.size() == kKeySize)
        return key;

    bool useKeychain = false;
    if (hasSessionBus()) {
        switch (readKeychainKey(&key)) {
        case KeychainAnswer::Found:
            if (key.size() == kKeySize)
                return key;
            qCritical() << "the secret key in the keychain is damaged";
            return QByteArray();
        case KeychainAnswer::Failed:
            qCritical() << "the keychain did not answer; secrets are not available now";
            return QByteArray();
        case KeychainAnswer::NotFound:
            useKeychain = true;
            break;
        }
    }
    key = randomBytes(kKeySize);
    if (!(useKeychain && writeKeychainKey(key)) && !writeKeyFile(path, key)) {
        qCritical() << "cannot store the secret key in" << path;
        return QByteArray();
    }
    return key;
}

} // namespace

QString SecretStore::keyFilePath()
{
    return QFileInfo(AppSettings().fileName()).absolutePath() + QStringLiteral("/secret.key");
}

bool SecretStore::loadKey()
{
    if (isKeyLoaded())
        return true;
    // The keychain's answer is waited for in a local event loop: only the application's
    // own thread runs one, and only here, never inside protect() or unprotect().
    if (!onGuiThread()) {
        qCritical() << "the secret key is loaded on the application's thread only";
        return false;
    }
    const QByteArray key = readOrMakeKey(keyFilePath());
    if (key.isEmpty())
        return false;
    LoadedKey::set(key);
    return true;
}

bool SecretStore::isKeyLoaded()
{
    return !LoadedKey::get().isEmpty();
}

void SecretStore::forgetKey()
{
    LoadedKey::set(QByteArray());
}

bool SecretStore::isProtected(const QString &stored)
{
    return stored.startsWith(kMarker);
}

QString SecretStore::protect(const QString &plain)
{
    if (plain.isEmpty())
        return QStringLiteral("");
    const QByteArray key = LoadedKey::get();
    if (key.isEmpty()) {
        qWarning() << "no secret key is loaded; the secret is not protected";
        return QString();
    }
    const QByteArray iv = randomBytes(kIvSize);
    bool ok = false;
    const QByteArray cipher = runAes(QCA::Encode, key, iv, plain.toUtf8(), &ok);
    if (!ok)
        return QString();
    return kMarker + QString::fromLatin1(QByteArray(iv + cipher).toBase64());
}

QString SecretStore::unprotect(const QString &stored, bool *wasProtected)
{
    const bool isMarked = isProtected(stored);
    if (wasProtected)
        *wasProtected = isMarked || stored.isEmpty();
    if (!isMarked)
        return stored;
    const QByteArray blob = QByteArray::fromBase64(stored.mid(kMarker.size()).toLatin1());
    const QByteArray key = LoadedKey::get();
    if (key.isEmpty())
        qWarning() << "no secret key is loaded; a stored secret cannot be read";
    if (blob.size() <= kIvSize || key.isEmpty())
        return QString();
    bool ok = false;
    const QByteArray plain = runAes(QCA::Decode, key, blob.left(kIvSize), blob.mid(kIvSize), &ok);
    return ok ? QString::fromUtf8(plain) : QString();
}
