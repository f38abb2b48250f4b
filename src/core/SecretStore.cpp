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

const QString kKeyHolderSetting = QStringLiteral("Secrets/KeyHolder");
const QString kHolderKeychain = QStringLiteral("keychain");
const QString kHolderFile = QStringLiteral("file");

bool fileOnly()
{
    return qEnvironmentVariableIsSet("VEK_SECRET_FILE_ONLY");
}

bool hasSessionBus()
{
    return !fileOnly() && qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
}

bool onGuiThread()
{
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

enum class KeychainAnswer { Found, NotFound, NoKeychain, Failed };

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
        return KeychainAnswer::NoKeychain;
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

void recordKeyHolder(const QString &holder)
{
    AppSettings settings;
    settings.setValue(kKeyHolderSetting, holder);
    settings.sync();
    if (settings.status() != QSettings::NoError)
        qWarning() << "where the secret key is kept could not be recorded in" << settings.fileName();
}

// The key the keychain gave; null, and logged, when it is damaged.
QByteArray wholeKeychainKey(const QByteArray &key)
{
    if (key.size() == kKeySize)
        return key;
    qCritical() << "the secret key in the keychain is damaged";
    return QByteArray();
}

// The key of the store recorded when it was made. When that store cannot give it now, the
// client runs without saved secrets: a new key would orphan every secret stored under it.
QByteArray readRecordedKey(const QString &holder, const QString &path)
{
    if (holder == kHolderFile) {
        const QByteArray key = readKeyFile(path);
        if (key.size() == kKeySize)
            return key;
        qCritical() << "the secret key file" << path
                    << "is missing or damaged: saved passwords cannot be read and none are saved";
        return QByteArray();
    }
    if (holder != kHolderKeychain) {
        qCritical() << "the secret key is kept in an unknown store" << holder << ": saved passwords are not available";
        return QByteArray();
    }
    if (!hasSessionBus()) {
        qCritical() << "the secret key is kept in the keychain, which cannot be reached without a session bus:"
                    << "saved passwords are not read and none are saved this time";
        return QByteArray();
    }
    QByteArray key;
    switch (readKeychainKey(&key)) {
    case KeychainAnswer::Found:
        return wholeKeychainKey(key);
    case KeychainAnswer::NotFound:
    case KeychainAnswer::NoKeychain:
        qCritical() << "the keychain does not give the secret key kept there: saved passwords are not available";
        return QByteArray();
    case KeychainAnswer::Failed:
        qCritical() << "the keychain did not answer; secrets are not available now";
        return QByteArray();
    }
    return QByteArray();
}

// A new key, in the keychain when one is there to take it, else in the file; the store that
// took it is recorded, and later starts read only that one.
QByteArray makeKey(const QString &path, bool inKeychain)
{
    const QByteArray key = randomBytes(kKeySize);
    if (inKeychain && writeKeychainKey(key)) {
        recordKeyHolder(kHolderKeychain);
        return key;
    }
    if (!writeKeyFile(path, key)) {
        qCritical() << "cannot store the secret key in" << path;
        return QByteArray();
    }
    recordKeyHolder(kHolderFile);
    return key;
}

// Reads the stored key, or makes and stores a new one when no key can exist yet.
QByteArray readOrMakeKey(const QString &path)
{
    const QString holder = AppSettings().value(kKeyHolderSetting).toString();
    if (!holder.isEmpty())
        return readRecordedKey(holder, path);

    // Nothing recorded: a key of an earlier version, found where it looked, or none yet.
    QByteArray key = readKeyFile(path);
    if (key.size() == kKeySize) {
        recordKeyHolder(kHolderFile);
        return key;
    }
    if (QFileInfo::exists(path)) {
        qCritical() << "the secret key file" << path << "is damaged: saved passwords are not available";
        return QByteArray();
    }
    bool keychainTakesKey = false;
    if (hasSessionBus()) {
        switch (readKeychainKey(&key)) {
        case KeychainAnswer::Found:
            key = wholeKeychainKey(key);
            if (!key.isEmpty())
                recordKeyHolder(kHolderKeychain);
            return key;
        case KeychainAnswer::NotFound:
            keychainTakesKey = true;
            break;
        case KeychainAnswer::Failed:
            // Nothing is recorded, so no key of ours waits there. A desktop without a keyring
            // daemon answers like this at every start: waiting for a keychain would leave the
            // client without saved secrets for good.
            qWarning() << "the keychain did not answer: the secret key is kept in the key file";
            break;
        case KeychainAnswer::NoKeychain:
            break; // the key file serves
        }
    } else if (!fileOnly() && QFileInfo::exists(AppSettings().fileName())) {
        // Settings of an earlier start, but no key file: that start kept its key in the
        // keychain, which is out of reach now.
        qCritical() << "the secret key of an earlier start is not in the key file and the keychain cannot be"
                    << "reached without a session bus: saved passwords are not read and none are saved this time";
        return QByteArray();
    }
    return makeKey(path, keychainTakesKey);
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
