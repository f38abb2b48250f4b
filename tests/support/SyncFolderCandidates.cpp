/*
 * Builds a folder tree with good and bad places for a sync folder, and the table of verdicts
 * expected for them. The constructor lays out the tree, addRows() names places in it by relative
 * path, and path() turns such a name into a full one. Two rows depend on a bind mount, and
 * lacksMountFor() tells when theirs is not there.
 */
#include "SyncFolderCandidates.h"

#include "TestFiles.h"

#include <QDir>
#include <QtTest>

SyncFolderCandidates::SyncFolderCandidates()
    : _ownFolders(_dir.filePath(QStringLiteral("home/.config")), _dir.filePath(QStringLiteral("session/run")))
{
    // The chain stops at the first failure. The settings folder is checked before secret.key is
    // written, so the file cannot land in a settings folder outside the temporary one.
    _valid = _dir.isValid()
        && ClientOwnFoldersAt::settingsFolder() == _dir.filePath(QStringLiteral("home/.config/shuxia"))
        && !gTestWriteFile(ClientOwnFoldersAt::settingsFolder(), QStringLiteral("secret.key")).isNull()
        && QDir().mkpath(_dir.filePath(QStringLiteral("session/run/vek")))
        && !gTestWriteFile(_dir.path(), QStringLiteral("home/Documents/notes.txt")).isNull()
        && QFile::link(_dir.filePath(QStringLiteral("home")), _dir.filePath(QStringLiteral("homelink")))
        && QDir().mkpath(_dir.filePath(QStringLiteral("accounts/demo/.vek")))
        && QDir().mkpath(_dir.filePath(QStringLiteral("accounts/demo/inner")))
        && QDir().mkpath(_dir.filePath(QStringLiteral("fresh")))
        && !gTestWriteFile(_dir.path(), QStringLiteral("plain/readme.txt")).isNull()
        && QFile::link(_dir.filePath(QStringLiteral("plain")), _dir.filePath(QStringLiteral("plainlink")));
    // Made last, since the folders to show must exist by now. A mount that fails leaves _valid
    // alone; lacksMountFor() reports it.
    _settingsShown = std::make_unique<BindMount>(_dir.filePath(QStringLiteral("home/.config")),
                                                 _dir.filePath(QStringLiteral("mounted/config")));
    _otherAccountShown = std::make_unique<BindMount>(_dir.filePath(QStringLiteral("accounts/demo")),
                                                     _dir.filePath(QStringLiteral("shared/demo")));
}

void SyncFolderCandidates::addRows()
{
    QTest::addColumn<QString>("candidate");
    QTest::addColumn<bool>("allowNew");
    QTest::addColumn<bool>("valid");
    QTest::newRow("fresh empty folder") << "fresh" << false << true;
    QTest::newRow("fresh empty folder, new folder allowed") << "fresh" << true << true;
    // The constructor makes "fresh" but not "fresh/new", so this row offers a folder that does not
    // exist yet.
    QTest::newRow("new folder") << "fresh/new" << true << true;
    QTest::newRow("plain folder with files, new folder allowed") << "plain" << true << true;
    // The link is to be refused although the row above accepts its target.
    QTest::newRow("a link to a plain folder, new folder allowed") << "plainlink" << true << false;
    QTest::newRow("home holding the settings folder") << "home" << true << false;
    QTest::newRow("home through a link") << "homelink" << true << false;
    // "home/Documents" exists because of notes.txt, so this path resolves to "home" and has the
    // settings folder below it.
    QTest::newRow("home through ..") << "home/Documents/.." << true << false;
    QTest::newRow("inside the settings folder") << "home/.config/shuxia/sync" << true << false;
    QTest::newRow("holding the runtime folder") << "session" << true << false;
    QTest::newRow("settings folder inside through a bind mount") << "mounted" << true << false;
    QTest::newRow("another account's folder inside") << "accounts" << true << false;
    QTest::newRow("another account's folder inside through a bind mount") << "shared" << true << false;
    QTest::newRow("inside another account's folder") << "accounts/demo/inner" << true << false;
}

QString SyncFolderCandidates::path(const QString &candidate) const
{
    // Joined as text, so ".." and links are still in the path that the test offers.
    return _dir.path() + QLatin1Char('/') + candidate;
}

QStringList SyncFolderCandidates::otherSyncFolders() const
{
    return {_dir.filePath(QStringLiteral("accounts/demo"))};
}

bool SyncFolderCandidates::lacksMountFor(const QString &candidate) const
{
    return (candidate == QLatin1String("mounted") && !_settingsShown->isMounted())
        || (candidate == QLatin1String("shared") && !_otherAccountShown->isMounted());
}
