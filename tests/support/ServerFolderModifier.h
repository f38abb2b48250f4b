#pragma once

#include "SyncTreeModifier.h"

#include <QStringList>
#include <QVariantList>

class DevServerProcess;

// The server half of the sync fixture: changes a user's sync disk on the devserver the way
// another client would (through the admin path, so each change bumps the user's sync
// revision), and shows the disk in the line format of SyncFolderFixture::localState(), so a
// test ends in QCOMPARE(sync.localState(), remote.remoteState()).
//
//     ServerFolderModifier remote(server, userId);
//     QVERIFY(remote.create("docs/plan.txt", "v1"));
//     QVERIFY(remote.rename("docs/plan.txt", "plan2.txt"));
//     QCOMPARE(remote.remoteState(), QStringList{"d \\docs", "f \\docs\\plan2.txt 2 <md5>"});
class ServerFolderModifier : public SyncTreeModifier
{
public:
    ServerFolderModifier(DevServerProcess &server, const QString &userId);

    QString userId() const { return _userId; }

    bool create(const QString &path, const QByteArray &content) override;
    bool createFolder(const QString &path) override;
    bool write(const QString &path, const QByteArray &content) override;
    bool append(const QString &path, const QByteArray &content) override;
    bool rename(const QString &path, const QString &newName) override;
    bool move(const QString &path, const QString &newFolder) override;
    bool remove(const QString &path) override;
    bool setTime(const QString &path, const QDateTime &modified) override;

    // One line per item of the disk, sorted: "d \docs", "f \docs\plan.txt <size> <md5>".
    QStringList remoteState();
    // The server id of the item at path; empty when there is none.
    QString remoteId(const QString &path);
    // The user's current sync revision.
    qint64 revision();
    // The server id of the disk's top folder.
    QString syncDiskId();
    // The disk's items as the admin path lists them ({path, is_dir, size, md5, remote_id, version}).
    QVariantList items();

    // A new account of one user in the demo company, with the demo password; its user id.
    static QString addAccount(DevServerProcess &server, const QString &username);

private:
    bool change(const QString &op, const QString &path, const QVariantMap &more = {});
    QVariantMap tree();

    DevServerProcess &_server;
    QString _userId;
};
