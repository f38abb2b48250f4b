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

// The server file "config.ini": next to the executable when present and writable there,
// else the per-user copy (seeded from the one next to the executable on first write).
class ConfigIniSettings : public QSettings
{
    Q_OBJECT
public:
    enum Mode { ForReading, ForWriting };
    explicit ConfigIniSettings(Mode mode = ForReading);
    // A store opened for writing counts as a change once it is closed: readers that keep a
    // value of the file (ServerHostCache) read it again.
    ~ConfigIniSettings() override;
    static QString pathForReading();
    static QString pathForWriting();
    // Goes up by one each time a store opened for writing is closed, from any thread.
    static quint64 writeGeneration();

private:
    const bool _forWriting;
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
