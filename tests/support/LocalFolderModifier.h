#pragma once

#include "SyncTreeModifier.h"

// Changes files under a local folder. Every file it writes (create, write, append) is a file
// the user wrote a while ago: its modification time is set WrittenSecondsAgo back, so the
// sync takes it at once instead of waiting for it to settle. A test of the settle rule
// writes its files itself.
class LocalFolderModifier : public SyncTreeModifier
{
public:
    static constexpr int WrittenSecondsAgo = 5;

    explicit LocalFolderModifier(const QString &root);

    QString root() const { return _root; }
    QString localPath(const QString &path) const;

    bool create(const QString &path, const QByteArray &content) override;
    bool createFolder(const QString &path) override;
    bool write(const QString &path, const QByteArray &content) override;
    bool append(const QString &path, const QByteArray &content) override;
    bool rename(const QString &path, const QString &newName) override;
    bool move(const QString &path, const QString &newFolder) override;
    bool remove(const QString &path) override;
    bool setTime(const QString &path, const QDateTime &modified) override;

    // Changes a file so that its size and whole-second time stay what they were, as a program
    // that restores the time it found does: writes content of the file's size in place and sets
    // the time back into its second (another nanosecond of it) ...
    bool rewriteInItsSecond(const QString &path, const QByteArray &content);
    // ... or puts a copy holding content in its place, with the very time the file had: only
    // the inode tells the copy from the file.
    bool replaceByCopyWithItsTime(const QString &path, const QByteArray &content);

private:
    bool writeFile(const QString &path, const QByteArray &content, bool appendToEnd);

    QString _root;
};
