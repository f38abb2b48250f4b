#pragma once

#include <QString>
#include <QtGlobal>

// A tmpfs of a given size mounted on an existing folder for the fixture's life: a small one
// lets a test fill a disk without filling the machine's; a large one holds sparse files
// whose unwritten parts take no memory. Mounting needs root (or the right to mount); where
// it is refused, isMounted() is false and reason() says why, for a QSKIP.
//
//     TmpfsMount small(cacheFolder, 8 << 20);
//     if (!small.isMounted())
//         QSKIP(qPrintable(small.reason()));
class TmpfsMount
{
public:
    TmpfsMount(const QString &folder, qint64 bytes);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount &) = delete;
    TmpfsMount &operator=(const TmpfsMount &) = delete;

    bool isMounted() const { return _mounted; }
    QString reason() const { return _reason; }
    qint64 bytesAvailable() const;
    // Writes the file at path (on this file system) until about left bytes stay free.
    bool fillLeaving(const QString &path, qint64 left);

private:
    QString _folder;
    bool _mounted = false;
    QString _reason;
};
