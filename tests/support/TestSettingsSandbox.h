#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

// Points every per-user store of the program (settings, config copy, registry stand-in,
// secret key, autostart entries) at a temporary folder for the life of a test. The runtime
// folder (where the program's sockets live) is one of its own too, user-only like a login's,
// so tests running side by side never replace each other's sockets.
class TestSettingsSandbox
{
public:
    TestSettingsSandbox()
        : _previousRuntimeDir(qgetenv("XDG_RUNTIME_DIR"))
        , _hadRuntimeDir(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
    {
        qputenv("VEK_SECRET_FILE_ONLY", "1");
        qputenv("XDG_CONFIG_HOME", _dir.filePath(QStringLiteral("xdg")).toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _dir.filePath(QStringLiteral("settings")));
        const QString runtime = runtimeDir();
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    }
    ~TestSettingsSandbox()
    {
        // The folder goes with the sandbox: later sockets must not be made in a removed one.
        if (_hadRuntimeDir)
            qputenv("XDG_RUNTIME_DIR", _previousRuntimeDir);
        else
            qunsetenv("XDG_RUNTIME_DIR");
    }
    TestSettingsSandbox(const TestSettingsSandbox &) = delete;
    TestSettingsSandbox &operator=(const TestSettingsSandbox &) = delete;

    QString path() const { return _dir.path(); }
    // The sandbox's XDG_RUNTIME_DIR (mode 0700).
    QString runtimeDir() const { return _dir.filePath(QStringLiteral("run")); }

private:
    QTemporaryDir _dir;
    const QByteArray _previousRuntimeDir;
    const bool _hadRuntimeDir;
};
