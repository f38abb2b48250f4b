#pragma once

#include "AppSettings.h"

#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

// A temporary folder standing in for the executable's for the life of a test: the client
// reads its "config.ini" defaults there. write() replaces the file the way a new build does.
class ExecutableFolderConfig
{
public:
    ExecutableFolderConfig() { ConfigIniSettings::setDefaultsFolder(_dir.path()); }
    ~ExecutableFolderConfig() { ConfigIniSettings::setDefaultsFolder(QString()); }
    ExecutableFolderConfig(const ExecutableFolderConfig &) = delete;
    ExecutableFolderConfig &operator=(const ExecutableFolderConfig &) = delete;

    QString path() const { return _dir.filePath(QStringLiteral("config.ini")); }
    bool write(const QByteArray &content) const
    {
        QSaveFile file(path());
        return file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
    }
    QByteArray bytes() const
    {
        QFile file(path());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QTemporaryDir _dir;
};
