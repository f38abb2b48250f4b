#pragma once

#include <QString>
#include <QTemporaryDir>

// A small file system that keeps whole seconds of its files' times (ext4 made with 128-byte
// inodes, in an image file of a temporary folder), loop-mounted on an existing folder for the
// fixture's life. Mounting needs root and mkfs.ext4; where either is missing, isMounted() is
// false and reason() says why, for a QSKIP.
//
//     WholeSecondMount coarse(folder);
//     if (!coarse.isMounted())
//         QSKIP(qPrintable(coarse.reason()));
class WholeSecondMount
{
public:
    explicit WholeSecondMount(const QString &folder);
    ~WholeSecondMount();
    WholeSecondMount(const WholeSecondMount &) = delete;
    WholeSecondMount &operator=(const WholeSecondMount &) = delete;

    bool isMounted() const { return _mounted; }
    QString reason() const { return _reason; }

private:
    QTemporaryDir _imageFolder;
    QString _folder;
    bool _mounted = false;
    QString _reason;
};
