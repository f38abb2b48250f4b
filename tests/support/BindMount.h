#pragma once

#include <QDir>
#include <QFile>
#include <QString>

#include <sys/mount.h>

// A folder shown at a second place for the object's life, as "mount --bind" does (root only).
class BindMount
{
public:
    BindMount(const QString &folder, const QString &at)
        : _at(at)
    {
        QDir().mkpath(at);
        _mounted = ::mount(QFile::encodeName(folder).constData(), QFile::encodeName(at).constData(), nullptr,
                           MS_BIND, nullptr)
            == 0;
    }
    ~BindMount()
    {
        if (_mounted)
            ::umount2(QFile::encodeName(_at).constData(), MNT_DETACH);
    }
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;
    bool isMounted() const { return _mounted; }

private:
    QString _at;
    bool _mounted = false;
};
