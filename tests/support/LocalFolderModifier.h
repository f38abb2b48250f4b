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

private:
    bool writeFile(const QString &path, const QByteArray &content, bool appendToEnd);

    QString _root;
};
