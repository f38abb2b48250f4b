/*
 * Uploads a tree of files with protocol clients and, when asked, downloads it again, timing each
 * way. The server folders come first, because each upload names its parent by server id. What an
 * upload stored is then what the matching download asks for, and the copies are checked against
 * the MD5s in the list, which must be filled in beforehand. A failing step ends the run with an
 * error, and ok is set only where a run succeeds.
 */
#include "ProtocolTreeReference.h"

#include "DemoAccounts.h"
#include "DevServerProcess.h"
#include "ProtocolReference.h"
#include "ServerFolderModifier.h"
#include "SyncAccount.h"
#include "TransferTestKit.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>

namespace ProtocolTreeReference {

namespace {

// "a/b/f.bin" gives "a/b"; "f.bin" gives the empty string, which is the key of the disk's top
// folder in the map of ids.
QString parentOf(const QString &path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash);
}

// Every folder of the tree on the server, parents first; the server id of each ("" for the
// disk's top folder). Empty when one could not be made.
QHash<QString, QString> makeFolders(ServerFolderModifier &disk, const QList<PlannedFiles::File> &files)
{
    QStringList folders;
    QSet<QString> seen;
    for (const PlannedFiles::File &file : files) {
        QStringList chain;
        // Climbs until a folder already seen, whose own parents were seen with it. Prepending puts
        // parents first: "g0/f3/x.bin" adds g0, then g0/f3, and a later "g0/f4/y.bin" adds only
        // g0/f4.
        for (QString folder = parentOf(file.path); !folder.isEmpty() && !seen.contains(folder); folder = parentOf(folder)) {
            seen.insert(folder);
            chain.prepend(folder);
        }
        folders << chain;
    }
    QHash<QString, QString> ids;
    for (const QString &folder : qAsConst(folders)) {
        if (!disk.createFolder(folder))
            return {};
    }
    // This entry also keeps a successful result from being empty when no file lies in a folder,
    // since the caller takes an empty map as failure.
    ids.insert(QString(), disk.syncDiskId());
    for (const QVariant &value : disk.items()) {
        const QVariantMap item = value.toMap();
        if (item.value(QStringLiteral("is_dir")).toBool())
            ids.insert(item.value(QStringLiteral("path")).toString(), item.value(QStringLiteral("remote_id")).toString());
    }
    // The ids come from the listing, not from createFolder, so a folder missing there would leave
    // its uploads without a parent id.
    for (const QString &folder : qAsConst(folders)) {
        if (ids.value(folder).isEmpty())
            return {};
    }
    return ids;
}

} // namespace

Outcome run(DevServerProcess &server, const SyncAccount &account, const QString &root,
            const QList<PlannedFiles::File> &files, const QString &downRoot, int clients)
{
    Outcome outcome;
    ServerFolderModifier disk(server, account.userId);
    const QHash<QString, QString> folderIds = makeFolders(disk, files);
    if (folderIds.isEmpty()) {
        outcome.error = QStringLiteral("the server folders of the reference could not be made");
        return outcome;
    }
    ProtocolAccount protocolAccount;
    protocolAccount.baseUrl = server.baseUrl();
    protocolAccount.user = account.username;
    protocolAccount.password = QString::fromLatin1(DemoAccounts::Password);
    protocolAccount.company = account.companyId;
    protocolAccount.uid = account.userId;

    QList<ProtocolReference::Upload> uploads;
    uploads.reserve(files.size());
    // The empty RemoteFile is filled in by the upload and read again by index for the downloads,
    // so uploads must keep the order of files.
    for (const PlannedFiles::File &file : files)
        uploads.append({root + QLatin1Char('/') + file.path, folderIds.value(parentOf(file.path)), RemoteFile()});
    const ProtocolReference::Outcome up = ProtocolReference::uploadAll(protocolAccount, uploads, clients);
    outcome.upMs = up.ms;
    outcome.requestsPerFile = files.isEmpty() ? 0.0 : double(up.requests) / files.size();
    if (!up.ok) {
        outcome.error = QStringLiteral("reference upload: ") + up.error;
        return outcome;
    }
    if (downRoot.isEmpty()) {
        outcome.ok = true;
        return outcome;
    }

    QList<ProtocolReference::Download> downloads;
    downloads.reserve(files.size());
    for (int i = 0; i < files.size(); ++i) {
        const QString path = downRoot + QLatin1Char('/') + files.at(i).path;
        // Made ahead of downloadAll, so that downMs does not include making folders.
        if (!QDir().mkpath(QFileInfo(path).path())) {
            outcome.error = QStringLiteral("cannot make the folder of ") + path;
            return outcome;
        }
        downloads.append({uploads.at(i).stored, path});
    }
    const ProtocolReference::Outcome down = ProtocolReference::downloadAll(protocolAccount, downloads, clients);
    outcome.downMs = down.ms;
    if (!down.ok) {
        outcome.error = QStringLiteral("reference download: ") + down.error;
        return outcome;
    }
    // Hashing comes after the timed download, so it does not count in downMs either.
    for (int i = 0; i < files.size(); ++i) {
        if (TransferFiles::md5Of(downloads.at(i).localPath) != files.at(i).md5) {
            outcome.error = QStringLiteral("reference download: wrong content in ") + downloads.at(i).localPath;
            return outcome;
        }
    }
    outcome.ok = true;
    return outcome;
}

} // namespace ProtocolTreeReference
