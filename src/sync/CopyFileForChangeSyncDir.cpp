#include "CopyFileForChangeSyncDir.h"

#include "AppPaths.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "SyncFolderRelocation.h"
#include "SyncPaths.h"
#include "UserDatabase.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kHiddenFolder = QStringLiteral(".vek");

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// What a link says, as written (relative or absolute); empty when path is no link.
QByteArray linkText(const QString &path)
{
    QByteArray text(PATH_MAX, '\0');
    const ssize_t length = ::readlink(QFile::encodeName(path).constData(), text.data(), size_t(text.size()));
    return length > 0 ? text.left(int(length)) : QByteArray();
}

bool isCopyableType(mode_t mode)
{
    return S_ISREG(mode) || S_ISDIR(mode) || S_ISLNK(mode);
}

// Writes the write-ahead log into the database file, so the file alone is the whole database
// whatever happens to the side files on the way.
void checkpoint(const QString &databasePath)
{
    if (!QFileInfo::exists(databasePath))
        return;
    const QString connection = QStringLiteral("relocation-") + QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(databasePath);
        if (db.open()) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)")))
                qWarning() << "no checkpoint of" << databasePath << "before the move";
        }
    }
    QSqlDatabase::removeDatabase(connection);
}

QStringList entriesOf(const QString &folder)
{
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    QStringList paths;
    for (const QString &name : names)
        paths << folder + QLatin1Char('/') + name;
    return paths;
}

// Names the entry that stopped the relocation and every entry that the user now finds in
// both folders or in the new one only.
QString failureText(const QString &entry, const QString &newFolder, const QStringList &inBothPlaces,
                    const QStringList &onlyInNewFolder)
{
    QString text = QStringLiteral("\"%1\"无法移动，同步盘仍在原位置").arg(QDir::toNativeSeparators(entry));
    const QString newPlace = QDir::toNativeSeparators(newFolder);
    const QString separator = QStringLiteral("、");
    if (!inBothPlaces.isEmpty())
        text += QStringLiteral("；以下项目在原位置和新位置\"%1\"各有一份完整的，请核对后删除多余的一份：%2")
                    .arg(newPlace, inBothPlaces.join(separator));
    if (!onlyInNewFolder.isEmpty())
        text += QStringLiteral("；以下项目只在新位置\"%1\"：%2").arg(newPlace, onlyInNewFolder.join(separator));
    return text;
}

} // namespace

CopyFileForChangeSyncDir::CopyFileForChangeSyncDir() = default;

CopyFileForChangeSyncDir::~CopyFileForChangeSyncDir() = default;

bool CopyFileForChangeSyncDir::fail(const QString &text)
{
    qWarning().noquote() << "sync folder relocation:" << text;
    _errorText = text;
    return false;
}

bool CopyFileForChangeSyncDir::start(const QString &oldSyncDir)
{
    _errorText.clear();
    _oldSyncDir = cleanAbsolute(oldSyncDir);
    const QString newDir = cleanAbsolute(_newSyncDir);
    if (_newSyncDir.isEmpty() || oldSyncDir.isEmpty())
        return fail(QStringLiteral("同步盘位置不能为空"));
    // Checked before the new folder is made: made inside the old one, it would be uploaded.
    if (gAppIsInsideFolderOnDisk(_oldSyncDir, newDir))
        return fail(QStringLiteral("新的同步盘位置不能在原同步盘之内"));
    if (!QFileInfo(_oldSyncDir).isDir())
        return fail(QStringLiteral("原同步盘\"%1\"不存在").arg(QDir::toNativeSeparators(_oldSyncDir)));
    // Reading a pipe or device as a file may wait for ever or never end.
    const QStringList uncopyable = uncopyableEntries(_oldSyncDir);
    if (!uncopyable.isEmpty())
        return fail(QStringLiteral("原同步盘中有无法移动的特殊文件（管道、套接字或设备），请先移走或删除：%1")
                        .arg(uncopyable.join(QStringLiteral("、"))));
    const bool newDirExisted = gAppPathTaken(newDir);
    if (!QDir().mkpath(newDir))
        return fail(QStringLiteral("\"%1\"同步盘地址创建失败！").arg(QDir::toNativeSeparators(newDir)));
    // Whether names collide there can only be tried in the folder itself.
    const QString refusal = gAppSyncFolderMoveRefusal(_oldSyncDir, newDir);
    if (!refusal.isEmpty()) {
        if (!newDirExisted)
            QDir().rmdir(newDir);
        return fail(refusal);
    }
    checkpoint(gAppUserDatabasePathOf(_oldSyncDir));
    const QStringList entries = entriesOf(_oldSyncDir);
    if (!moveFolderContents(_oldSyncDir, newDir))
        return false;
    updateMovedFileIds(entries, newDir);
    return true;
}

bool CopyFileForChangeSyncDir::moveFolderContents(const QString &oldFolder, const QString &newFolder)
{
    const QStringList entries = entriesOf(oldFolder);
    // Nothing in the new folder is overwritten: a name it holds already stops the relocation
    // before anything moves.
    for (const QString &entry : entries) {
        const QString target = newFolder + QLatin1Char('/') + QFileInfo(entry).fileName();
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            return fail(QStringLiteral("新的同步盘中已有\"%1\"").arg(QFileInfo(entry).fileName()));
    }
    _wholeCopiesLeft.clear();
    QStringList moved;
    for (const QString &entry : entries) {
        const QString target = newFolder + QLatin1Char('/') + QFileInfo(entry).fileName();
        if (moveEntry(entry, target)) {
            moved << entry;
            continue;
        }
        // The new folder held nothing of that name: what is there now is a whole copy that
        // stays, because the original could not be removed completely.
        QStringList inBothPlaces;
        if (_wholeCopiesLeft.contains(target))
            inBothPlaces << QFileInfo(entry).fileName();
        // Back to where everything was, under the same rule: an entry whose moved copy cannot
        // be removed stays whole in both places.
        QStringList onlyInNewFolder;
        for (const QString &done : qAsConst(moved)) {
            const QString name = QFileInfo(done).fileName();
            if (moveEntry(newFolder + QLatin1Char('/') + name, done))
                continue;
            qWarning().noquote() << "sync folder relocation: could not move back" << done;
            (_wholeCopiesLeft.contains(done) ? inBothPlaces : onlyInNewFolder) << name;
        }
        return fail(failureText(entry, newFolder, inBothPlaces, onlyInNewFolder));
    }
    return true;
}

bool CopyFileForChangeSyncDir::moveEntry(const QString &from, const QString &to)
{
    return QDir().rename(from, to) || copyThenRemove(from, to);
}

bool CopyFileForChangeSyncDir::copyThenRemove(const QString &from, const QString &to)
{
    // Another file system: a whole copy first, compared with the original, then the original
    // goes. A copy that failed or differs is not whole: what it made goes again and the
    // original stays. Only what it made: a name at to that was there already (or that the
    // file system there takes for another one, as FAT does with letter case) is not its own.
    QStringList created;
    if (!copyRecursively(from, to, created) || !sameContent(from, to)) {
        removeCreated(created);
        return false;
    }
    if (removeEntry(from))
        return true;
    // The original went in part: the copy is now the only whole one and stays, and what
    // left the original comes back from it.
    _wholeCopiesLeft << to;
    if (!fillUp(to, from))
        qWarning().noquote() << "sync folder relocation: could not fill up" << from << "again from" << to;
    return false;
}

bool CopyFileForChangeSyncDir::sameContent(const QString &first, const QString &second)
{
    const QFileInfo a(first);
    const QFileInfo b(second);
    if (a.isSymLink() || b.isSymLink())
        return a.isSymLink() && b.isSymLink() && !linkText(first).isEmpty() && linkText(first) == linkText(second);
    if (a.isDir() != b.isDir())
        return false;
    if (!a.isDir())
        return a.size() == b.size() && sameFileBytes(first, second);
    const QStringList entries = entriesOf(first);
    if (entries.size() != entriesOf(second).size())
        return false;
    for (const QString &entry : entries) {
        if (!sameContent(entry, second + QLatin1Char('/') + QFileInfo(entry).fileName()))
            return false;
    }
    return true;
}

bool CopyFileForChangeSyncDir::sameFileBytes(const QString &first, const QString &second)
{
    QFile a(first);
    QFile b(second);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly))
        return false;
    constexpr qint64 kChunk = 1 << 20;
    while (!a.atEnd()) {
        const QByteArray chunk = a.read(kChunk);
        if (chunk.isEmpty() || chunk != b.read(kChunk))
            return false;
    }
    return b.atEnd();
}

bool CopyFileForChangeSyncDir::fillUp(const QString &from, const QString &to)
{
    // Only what is missing is copied; nothing at to is replaced or removed.
    if (!gAppPathTaken(to)) {
        QStringList created;
        return copyRecursively(from, to, created);
    }
    if (!gAppIsRealFolder(from) || !gAppIsRealFolder(to))
        return true;
    bool whole = true;
    for (const QString &entry : entriesOf(from))
        whole = fillUp(entry, to + QLatin1Char('/') + QFileInfo(entry).fileName()) && whole;
    return whole;
}

QStringList CopyFileForChangeSyncDir::uncopyableEntries(const QString &folder, const QString &relative)
{
    QStringList found;
    for (const QString &entry : entriesOf(folder)) {
        const QString name = relative + QFileInfo(entry).fileName();
        struct stat st {};
        if (::lstat(QFile::encodeName(entry).constData(), &st) != 0)
            continue;
        if (!isCopyableType(st.st_mode))
            found << QDir::toNativeSeparators(name);
        else if (S_ISDIR(st.st_mode))
            found << uncopyableEntries(entry, name + QLatin1Char('/'));
    }
    return found;
}

bool CopyFileForChangeSyncDir::copyRecursively(const QString &from, const QString &to, QStringList &created)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(from).constData(), &st) != 0 || !isCopyableType(st.st_mode)) {
        qWarning().noquote() << "sync folder relocation: not copied (no file, folder or link):" << from;
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        const QByteArray text = linkText(from);
        if (text.isEmpty() || ::symlink(text.constData(), QFile::encodeName(to).constData()) != 0)
            return false;
        created << to;
        return true;
    }
    if (S_ISREG(st.st_mode)) {
        if (!QFile::copy(from, to))
            return false;
        created << to;
        return true;
    }
    if (!QDir().mkdir(to))
        return false;
    created << to;
    for (const QString &entry : entriesOf(from)) {
        if (!copyRecursively(entry, to + QLatin1Char('/') + QFileInfo(entry).fileName(), created))
            return false;
    }
    return true;
}

void CopyFileForChangeSyncDir::removeCreated(const QStringList &created)
{
    // Last made first: a folder is empty again once what was made in it is gone; one that
    // is not keeps what it holds.
    for (auto it = created.crbegin(); it != created.crend(); ++it) {
        const QByteArray native = QFile::encodeName(*it);
        if (gAppIsRealFolder(*it) ? ::rmdir(native.constData()) != 0 : ::unlink(native.constData()) != 0)
            qWarning().noquote() << "sync folder relocation: could not take back" << *it;
    }
}

bool CopyFileForChangeSyncDir::removeEntry(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir() && !info.isSymLink())
        return QDir(path).removeRecursively();
    return !info.exists() && !info.isSymLink() ? true : QFile::remove(path);
}

void CopyFileForChangeSyncDir::updateMovedFileIds(const QStringList &entries, const QString &folder)
{
    UserDatabase database(gAppUserDatabasePathOf(cleanAbsolute(_newSyncDir)));
    updateFileIds(database, entries, folder);
}

void CopyFileForChangeSyncDir::updateFileIds(UserDatabase &database, const QStringList &entries, const QString &folder)
{
    const QString syncDir = cleanAbsolute(_newSyncDir);
    for (const QString &entry : entries) {
        const QString name = QFileInfo(entry).fileName();
        if (folder == syncDir && name == kHiddenFolder)
            continue;
        const QString newPath = folder + QLatin1Char('/') + name;
        QString fileId;
        const QString itemPath = gAppItemPathFromLocal(syncDir, newPath);
        if (!itemPath.isEmpty() && gAppGetFileId(newPath, fileId))
            database.updateMetaFileId(itemPath, fileId);
        if (QFileInfo(newPath).isDir() && !QFileInfo(newPath).isSymLink())
            updateFileIds(database, entriesOf(newPath), newPath);
    }
}

void gAppRegisterSyncFolderRelocation()
{
    gAppSetSyncFolderRelocator([](const QString &oldDir, const QString &newDir, QString *error) {
        CopyFileForChangeSyncDir relocation;
        relocation.setNewSyncDir(newDir);
        const bool done = relocation.start(oldDir);
        if (!done && error)
            *error = relocation.errorText();
        return done;
    });
}
