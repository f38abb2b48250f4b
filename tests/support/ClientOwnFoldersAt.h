#pragma once

#include "AppSettings.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QString>

// Points the client's own folders at other places for the object's life, and back when it
// ends: the user-scope settings into settingsRoot (the settings folder "shuxia" with the secret
// key and the per-user data folder is made there when used), the runtime folder of the
// sockets ("vek") into runtimeDir. Nothing is made here.
class ClientOwnFoldersAt
{
public:
    ClientOwnFoldersAt(const QString &settingsRoot, const QString &runtimeDir)
        : _previousSettingsRoot(QFileInfo(QFileInfo(AppSettings().fileName()).absolutePath()).path())
        , _previousRuntimeDir(qgetenv("XDG_RUNTIME_DIR"))
        , _hadRuntimeDir(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsRoot);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir));
    }
    ~ClientOwnFoldersAt()
    {
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _previousSettingsRoot);
        if (_hadRuntimeDir)
            qputenv("XDG_RUNTIME_DIR", _previousRuntimeDir);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    ClientOwnFoldersAt(const ClientOwnFoldersAt &) = delete;
    ClientOwnFoldersAt &operator=(const ClientOwnFoldersAt &) = delete;

    // The settings folder inside settingsRoot.
    static QString settingsFolder() { return QFileInfo(AppSettings().fileName()).absolutePath(); }

private:
    const QString _previousSettingsRoot;
    const QByteArray _previousRuntimeDir;
    const bool _hadRuntimeDir;
};
