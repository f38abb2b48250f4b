/*
 * Serves the client's settings from two INI stores: AppSettings for per-user program values, and
 * ConfigIniSettings for config.ini, where the user's file is read over the defaults file. The free
 * functions, apart from the cached server host, open a store just for the call. A
 * ConfigIniSettings that changed the user's file syncs it when destroyed and then raises a shared
 * atomic count, which writeGeneration() gives to readers that keep a value. The folder set for the
 * defaults is shared too, under a mutex.
 */
#include "AppSettings.h"

#include "SecretStore.h"
#include "ServerHostCache.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>
#include <QMutex>
#include <QMutexLocker>

#include <atomic>
#include <limits>

const char *const AppSettings::OrganizationName = "shuxia";
const char *const AppSettings::ApplicationName = "vek";
const char *const gAppDefaultServerHost = "127.0.0.1:8780";

namespace {

// Each proxy type has its own group, so saving one leaves the others' details alone:
// "Proxies/%1/Port" with type 3 (HTTP) gives "Proxies/3/Port".
QString proxyKey(const char *format, int type)
{
    return QString::fromLatin1(format).arg(type);
}

int defaultProxyPort(int type)
{
    if (type == QNetworkProxy::HttpProxy)
        return 80;
    if (type == QNetworkProxy::Socks5Proxy)
        return 1080;
    return 0;
}

QString configIniPerUser()
{
    return QFileInfo(AppSettings().fileName()).absolutePath() + QStringLiteral("/config.ini");
}

// The keys the client itself stores for the user. An older version wrote them next to the
// executable, where the next build or installation replaces them.
const char *const kUserKeys[] = {"App/capturescreenhotkey", "App/capturemsghotkey", "App/sendmsgshortcut",
                                 "App/showDragUploadTip"};
// Set in the user's file once those values were taken over: from then on a value next to the
// executable is a default, and a default is never copied.
const QString kTakenOverKey = QStringLiteral("App/oldValuesTakenOver");

// Function-local statics are built at first use, so these helpers do not depend on the order in
// which static objects are initialised.
QMutex &defaultsFolderMutex()
{
    static QMutex mutex;
    return mutex;
}

// Hold defaultsFolderMutex() for as long as the returned reference is used.
QString &defaultsFolderOverride()
{
    static QString folder;
    return folder;
}

std::atomic<quint64> &configIniWrites()
{
    static std::atomic<quint64> writes{0};
    return writes;
}

} // namespace

AppSettings::AppSettings()
    : QSettings(QSettings::IniFormat, QSettings::UserScope, QString::fromLatin1(OrganizationName),
                QString::fromLatin1(ApplicationName))
{
}

ConfigIniSettings::ConfigIniSettings(Mode mode)
    : _forWriting(mode == ForWriting)
    , _user(pathForWriting(), QSettings::IniFormat)
    , _defaults(defaultsPath(), QSettings::IniFormat)
{
    // Runs for a reading store as well: it writes to _user directly, past mayWrite(). Both files
    // are already open here, since members are built before the constructor's body.
    takeOverOldValues();
}

ConfigIniSettings::~ConfigIniSettings()
{
    // A store that only read leaves the count alone, so readers do not parse the file again for
    // nothing.
    if (!_changed)
        return;
    // Written out before the count moves, so a reader that sees the new count reads the new file.
    _user.sync();
    if (_user.status() != QSettings::NoError)
        qWarning().noquote() << "the settings could not be saved to" << _user.fileName();
    configIniWrites().fetch_add(1);
}

QVariant ConfigIniSettings::value(const QString &key, const QVariant &defaultValue) const
{
    // Presence decides, not content: an empty value in the user's file still hides the default.
    return _user.contains(key) ? _user.value(key) : _defaults.value(key, defaultValue);
}

bool ConfigIniSettings::contains(const QString &key) const
{
    return _user.contains(key) || _defaults.contains(key);
}

void ConfigIniSettings::setValue(const QString &key, const QVariant &value)
{
    if (!mayWrite())
        return;
    // With a default of "1", setting 1 drops the user's entry and setting 2 stores it. Both count
    // as a change, because the removal has to reach the file too.
    if (sameAsDefault(key, value))
        _user.remove(key);
    else
        _user.setValue(key, value);
    _changed = true;
}

void ConfigIniSettings::remove(const QString &key)
{
    if (!mayWrite())
        return;
    _user.remove(key);
    _changed = true;
}

void ConfigIniSettings::clear()
{
    if (!mayWrite())
        return;
    _user.clear();
    _changed = true;
}

bool ConfigIniSettings::mayWrite() const
{
    if (!_forWriting)
        qWarning() << "config.ini opened for reading: the change is not stored";
    return _forWriting;
}

// The bool true becomes "true" and so matches a default read back as that text. A value with no
// text form never matches and is stored as the user's.
bool ConfigIniSettings::sameAsDefault(const QString &key, const QVariant &value) const
{
    // The INI file keeps text: the default read back and the new value compare as text.
    return _defaults.contains(key) && value.canConvert<QString>()
        && _defaults.value(key).toString() == value.toString();
}

void ConfigIniSettings::takeOverOldValues()
{
    // With no defaults file the mark is not set either, so a file that turns up later is still
    // taken over.
    if (_user.value(kTakenOverKey).toBool() || !QFileInfo::exists(_defaults.fileName()))
        return;
    for (const char *name : kUserKeys) {
        const QString key = QString::fromLatin1(name);
        // A value already in the user's file wins over the old one.
        if (!_user.contains(key) && _defaults.contains(key))
            _user.setValue(key, _defaults.value(key));
    }
    // Set even when no key was copied, so the search happens once. It makes this store a changed
    // one, which is then synced on closing even if opened for reading.
    _user.setValue(kTakenOverKey, true);
    _changed = true;
}

quint64 ConfigIniSettings::writeGeneration()
{
    return configIniWrites().load();
}

QString ConfigIniSettings::pathForReading()
{
    return configIniPerUser();
}

QString ConfigIniSettings::pathForWriting()
{
    return configIniPerUser();
}

QString ConfigIniSettings::defaultsPath()
{
    // Held until the path is put together, because folder refers to the shared string itself.
    QMutexLocker lock(&defaultsFolderMutex());
    const QString &folder = defaultsFolderOverride();
    return (folder.isEmpty() ? QCoreApplication::applicationDirPath() : folder) + QStringLiteral("/config.ini");
}

void ConfigIniSettings::setDefaultsFolder(const QString &folder)
{
    {
        // The inner block releases the mutex before the count moves, so a reader that sees the new
        // count finds the new folder.
        QMutexLocker lock(&defaultsFolderMutex());
        defaultsFolderOverride() = folder;
    }
    // Other defaults: readers that keep a value read again.
    configIniWrites().fetch_add(1);
}

QString gAppServerHost()
{
    // Asked for by every request; the file is parsed again only when it has changed.
    static ServerHostCache cache;
    return cache.host();
}

void gAppSetServerHost(const QString &host)
{
    // The temporary is destroyed at the end of this statement, so the file is synced and the count
    // raised before the function returns.
    ConfigIniSettings(ConfigIniSettings::ForWriting).setValue(QStringLiteral("SERVER/HTTP_HOST"), host);
}

bool gAppShowDragUploadTip()
{
    return ConfigIniSettings().value(QStringLiteral("App/showDragUploadTip"), true).toBool();
}

void gAppSetShowDragUploadTip(bool show)
{
    ConfigIniSettings(ConfigIniSettings::ForWriting).setValue(QStringLiteral("App/showDragUploadTip"), show);
}

bool gAppShouldOfferVersion(const QString &version)
{
    const QString ignored = AppSettings().value(QStringLiteral("VersionUpdateInformation")).toString();
    // Versions are compared as text, not by order: with "1.2" ignored, "1.3" is offered and so is
    // "1.1".
    return ignored.isEmpty() || ignored != version;
}

void gAppSetIgnoredVersion(const QString &version)
{
    AppSettings().setValue(QStringLiteral("VersionUpdateInformation"), version);
}

bool gAppNeedMessageSound()
{
    return AppSettings().value(QStringLiteral("NeedMessageSound"), true).toBool();
}

void gAppSetNeedMessageSound(bool need)
{
    AppSettings().setValue(QStringLiteral("NeedMessageSound"), need);
}

int gAppProxyType()
{
    return AppSettings().value(QStringLiteral("ProxyType"), int(AppProxyTypeNone)).toInt();
}

void gAppSaveProxyType(int type)
{
    AppSettings().setValue(QStringLiteral("ProxyType"), type);
}

bool gAppSaveProxySettings(const QNetworkProxy &proxy)
{
    const int type = proxy.type();
    // A password that cannot be protected now is not stored as "" over the saved one:
    // nothing of the proxy is changed and the caller learns it.
    const QString storedPassword = SecretStore::protect(proxy.password());
    if (storedPassword.isNull()) {
        qWarning() << "the password of proxy type" << type << "cannot be protected now; the proxy settings are kept";
        return false;
    }
    AppSettings settings;
    settings.setValue(QStringLiteral("ProxyType"), type);
    settings.setValue(proxyKey("Proxies/%1/HostName", type), proxy.hostName());
    settings.setValue(proxyKey("Proxies/%1/Port", type), proxy.port());
    settings.setValue(proxyKey("Proxies/%1/User", type), proxy.user());
    settings.setValue(proxyKey("Proxies/%1/Password", type), storedPassword);
    return true;
}

QNetworkProxy gAppNetworkProxy(int type)
{
    QNetworkProxy proxy(static_cast<QNetworkProxy::ProxyType>(type));
    AppSettings settings;
    proxy.setHostName(settings.value(proxyKey("Proxies/%1/HostName", type)).toString());
    // The default port applies only when the key is missing: 80 for HTTP, 1080 for SOCKS5.
    proxy.setPort(static_cast<quint16>(settings.value(proxyKey("Proxies/%1/Port", type), defaultProxyPort(type)).toInt()));
    proxy.setUser(settings.value(proxyKey("Proxies/%1/User", type)).toString());
    const QString passwordKey = proxyKey("Proxies/%1/Password", type);
    const QString stored = settings.value(passwordKey).toString();
    bool wasProtected = true;
    proxy.setPassword(SecretStore::unprotect(stored, &wasProtected));
    // unprotect() reports through wasProtected whether the stored text was in protected form. An
    // empty text has nothing to convert.
    if (!wasProtected && !stored.isEmpty()) {
        // Left in the clear by an older version; replaced only once a protected form exists.
        const QString protectedForm = SecretStore::protect(stored);
        // On null the stored text stays as it is, and the next call tries again.
        if (!protectedForm.isNull())
            settings.setValue(passwordKey, protectedForm);
    }
    return proxy;
}

int gAppMaxTransferCount()
{
    return AppSettings().value(QStringLiteral("Transfer/Max"), 3).toInt();
}

void gAppSetMaxTransferCount(int count)
{
    AppSettings().setValue(QStringLiteral("Transfer/Max"), count);
}

namespace {

// Missing values, text that is no number, zero and negatives all give the fallback: "abc" and "-5"
// do, "10" gives 10.
qint64 positiveOr(const QVariant &value, qint64 fallback)
{
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    return ok && number > 0 ? number : fallback;
}

} // namespace

qint64 gAppMaxReplyBytes()
{
    // The default is 33554432 bytes; the qint64 factor makes the whole product 64-bit.
    return positiveOr(AppSettings().value(QStringLiteral("Network/MaxReplyBytes")), qint64(32) * 1024 * 1024);
}

void gAppSetMaxReplyBytes(qint64 bytes)
{
    AppSettings().setValue(QStringLiteral("Network/MaxReplyBytes"), bytes);
}

int gAppReplyTimeoutSeconds()
{
    // Limited to one day before the cast to int: a stored 100000 gives 86400.
    return int(qMin<qint64>(positiveOr(AppSettings().value(QStringLiteral("Network/ReplyTimeoutSeconds")), 30), 24 * 3600));
}

void gAppSetReplyTimeoutSeconds(int seconds)
{
    AppSettings().setValue(QStringLiteral("Network/ReplyTimeoutSeconds"), seconds);
}

int gAppMaxImageSide()
{
    // Limited before the cast, so a stored 3000000000 gives 2147483647 and not a number that no
    // longer fits an int.
    return int(qMin<qint64>(positiveOr(AppSettings().value(QStringLiteral("Network/MaxImageSide")), 8192), std::numeric_limits<int>::max()));
}
