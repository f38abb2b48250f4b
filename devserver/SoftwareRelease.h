#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

class DevServerStore;

// The client version the server offers: none newer (the default), a newer one, or a forced
// one; set through the admin path and kept in the store. The installer it names is a
// stand-in file served by the devserver itself.
class SoftwareRelease
{
public:
    // The reply of "/pda/software"; serverHost ("host:port") goes into the installer URL.
    static QVariantMap reply(DevServerStore &store, const QString &serverHost);
    // mode "none", "newer" or "forced", with optional "version", "dispaly_version",
    // "description" and "file_name" overrides.
    static bool configure(DevServerStore &store, const QVariantMap &wanted, QString *error);
    // The installer's bytes when fileName is the offered installer, else empty.
    static QByteArray installer(DevServerStore &store, const QString &fileName);
};
