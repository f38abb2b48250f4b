#pragma once

#include <QNetworkProxy>
#include <QSettings>
#include <QString>

// The per-user application settings store (INI, user scope, application name "vek").
// Opened for one call at a time; nothing is cached.
class AppSettings : public QSettings
{
    Q_OBJECT
public:
    static const char *const OrganizationName;
    static const char *const ApplicationName;

    AppSettings();
};

// The server file "config.ini". The one next to the executable holds defaults only (the build
// or the installation writes it, and replaces it with every new version): the client never
// writes it. What the user changes goes to a copy in the per-user config folder, read over
// the defaults. The user's values an older version kept next to the executable (hot keys,
// send key, the first-run tip) are taken over into that copy once.
class ConfigIniSettings
{
public:
    // A store opened for reading refuses changes (with a log line).
    enum Mode { ForReading, ForWriting };
    explicit ConfigIniSettings(Mode mode = ForReading);
    // A store that changed the user's file counts as a change once it is closed: readers that
    // keep a value of the file (ServerHostCache) read it again.
    ~ConfigIniSettings();
    ConfigIniSettings(const ConfigIniSettings &) = delete;
    ConfigIniSettings &operator=(const ConfigIniSettings &) = delete;

    // The user's value, else the default next to the executable, else defaultValue.
    QVariant value(const QString &key, const QVariant &defaultValue = QVariant()) const;
    bool contains(const QString &key) const;
    // A value equal to the default is not kept as the user's, so a later default applies.
    void setValue(const QString &key, const QVariant &value);
    // Forget the user's value (or all of them): the default applies again.
    void remove(const QString &key);
    void clear();

    // The user's file: written, and read before the defaults. Both names give the same file.
    static QString pathForReading();
    static QString pathForWriting();
    // The defaults file: "config.ini" in the executable's folder, or in the folder set here
    // (tests; an empty folder means the executable's again).
    static QString defaultsPath();
    static void setDefaultsFolder(const QString &folder);
    // Goes up by one each time a store that changed the user's file is closed, from any thread.
    static quint64 writeGeneration();

private:
    bool mayWrite() const;
    bool sameAsDefault(const QString &key, const QVariant &value) const;
    void takeOverOldValues();

    const bool _forWriting;
    bool _changed = false;
    QSettings _user;
    QSettings _defaults;
};

// The built-in server host used when "SERVER/HTTP_HOST" is missing.
extern const char *const gAppDefaultServerHost;

QString gAppServerHost();
void gAppSetServerHost(const QString &host);
bool gAppShowDragUploadTip();
void gAppSetShowDragUploadTip(bool show);

bool gAppShouldOfferVersion(const QString &version);
void gAppSetIgnoredVersion(const QString &version);
bool gAppNeedMessageSound();
void gAppSetNeedMessageSound(bool need);

// 2 no proxy, 100 the system's proxy settings, otherwise a QNetworkProxy type.
enum { AppProxyTypeNone = 2, AppProxyTypeSystem = 100 };
int gAppProxyType();
// False, with nothing changed, when the password cannot be protected now (no secret key).
bool gAppSaveProxySettings(const QNetworkProxy &proxy);
void gAppSaveProxyType(int type);
// The stored proxy of that type; its password is returned usable (it is stored protected).
QNetworkProxy gAppNetworkProxy(int type);

int gAppMaxTransferCount();
void gAppSetMaxTransferCount(int count);

// Bounds on what a reply may make the client hold. A reply other than a file block is refused
// beyond gAppMaxReplyBytes() ("Network/MaxReplyBytes", 32 MiB); an image wider or taller than
// gAppMaxImageSide() pixels ("Network/MaxImageSide", 8192) is not decoded. A value that is
// missing or not above zero gives the default.
qint64 gAppMaxReplyBytes();
void gAppSetMaxReplyBytes(qint64 bytes);
int gAppMaxImageSide();
// How long a reply through Qt's network stack (REST calls, the proxy test) may pass without a
// byte moving before it fails as a connection failure: a proxy or server that takes the
// connection and never answers would otherwise leave its caller waiting for ever
// ("Network/ReplyTimeoutSeconds", 30; missing or not above zero gives the default).
int gAppReplyTimeoutSeconds();
void gAppSetReplyTimeoutSeconds(int seconds);
