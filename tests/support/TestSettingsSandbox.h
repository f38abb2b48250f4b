#pragma once

#include <QSettings>
#include <QTemporaryDir>
#include <QtGlobal>

// Points every per-user store of the program (settings, config copy, registry stand-in,
// secret key, autostart entries) at a temporary folder for the life of a test.
class TestSettingsSandbox
{
public:
    TestSettingsSandbox()
    {
        qputenv("VEK_SECRET_FILE_ONLY", "1");
        qputenv("XDG_CONFIG_HOME", _dir.filePath(QStringLiteral("xdg")).toUtf8());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, _dir.filePath(QStringLiteral("settings")));
    }
    QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
};
