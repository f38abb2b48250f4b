// Resolving sync conflicts from the sync page's conflict list: the local file renamed, the
// local file replacing the server's, or the server's replacing the local one.

#include "CircleDiskDialog.h"

#include "AppPaths.h"
#include "BaseMessageBox.h"
#include "CreateFolderDialog.h"
#include "DialogAutoAnswer.h"
#include "FileSystemHelpers.h"
#include "ItemPath.h"
#include "SyncDetailModel.h"
#include "User.h"
#include "UserDatabase.h"
#include "UserManager.h"
#include "ui_CloudDiskWidget.h"

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableView>

#include <utility>

namespace {

const QString kServerFileGone = QStringLiteral("服务器文件已不存在");
const QString kLocalFileGone = QStringLiteral("本地文件已不存在");
const QString kFileInUse = QStringLiteral("程序占用中,操作失败");
const QString kFailed = QStringLiteral("操作失败");
const QString kTooLongTip = QStringLiteral("提示：文件名对目标文件夹可能过长。您可以\n缩短文件名并重试");

constexpr int kHandleColumn = 4;
// Longest local path a renamed file may get, as the Windows client allows.
constexpr int kMaxRenamedPathLength = 260;

const QString kConflictMenuStyle = QStringLiteral(
    "QMenu {background-color: #f8fcfe; width: 145px; border: 1px solid #0044ff; font: 12px; color: #838383;}"
    "QMenu::item {padding: 3px; height: 22px; margin-left: 1px;}"
    "QMenu::item::enabled:selected {color: #ffffff; background-color: #0044ff; margin-top: 1px; "
    "margin-right: 5px; margin-bottom: 1px;}");

// The local path of an item of the sync folder; null when there is no sync folder or the item
// path would leave it (such an item counts as gone).
QString localPathOf(const QString &itemPath)
{
    const User *user = gAppCurrentUser();
    return user ? gAppLocalPathFromItem(user->syncDirPath(), itemPath) : QString();
}

bool isLocalFile(const QString &localPath)
{
    return !localPath.isEmpty() && QFileInfo(localPath).isFile();
}

// Marks the snapshot row as a file still to be downloaded, so that the next run fetches the
// server's file. A row left "downloaded" for a file that is not there would make the next walk
// take it for a local deletion and delete the server's file.
bool markStillToDownload(UserDatabase &database, FSNode &node)
{
    node.last_modified = 0;
    node.file_downloaded = false;
    node.file_conflict = 1;
    return database.updateMetadata(node) && database.setFileTransferred(node.rid, 0);
}

bool markStillToDownload(UserDatabase &database, const QString &rid)
{
    std::unique_ptr<FSNode> node;
    return database.getMetadataByrid(rid, node) && node && markStillToDownload(database, *node);
}

// As above, with the local file's content as the row's: the run replaces exactly what the user
// gave up. A conflict found on download leaves the row without a checksum, and against that
// the run would find the same conflict again; a file changed after this is still kept.
bool markToReplaceLocal(UserDatabase &database, FSNode &node, const QString &localPath)
{
    const QByteArray checksum = gAppFileChecksum(localPath);
    if (checksum.isEmpty())
        return false;
    node.file_checksum = QString::fromLatin1(checksum);
    return markStillToDownload(database, node);
}

// The server's file is in place: the row is downloaded, no conflict, and names the local content.
bool isServerFilePlaced(const QString &rid, const QString &localPath)
{
    std::unique_ptr<FSNode> node;
    if (!UserDatabase().getMetadataByrid(rid, node) || !node || !node->file_downloaded || node->file_conflict != 0
        || !isLocalFile(localPath))
        return false;
    return QString::fromLatin1(gAppFileChecksum(localPath)).compare(node->file_checksum, Qt::CaseInsensitive) == 0;
}

// Base and suffix of a file name split at its last "."; a name without one is its own base.
std::pair<QString, QString> splitAtLastDot(const QString &fileName)
{
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {fileName, QString()};
    return {fileName.left(dot), fileName.mid(dot + 1)};
}

// The local path of newName beside the item; null when the name cannot be one in that folder.
QString siblingPathOf(const QString &itemPath, const QString &newName)
{
    const QString folder = itemPath.left(itemPath.lastIndexOf(QLatin1Char('\\')));
    return localPathOf(folder + QLatin1Char('\\') + newName);
}

} // namespace

void CircleDiskDialog::refreshConflictTab()
{
    const int count = _conflictModel ? _conflictModel->rowCount() : 0;
    _ui->_syncConflict_btn->setText(count > 0 ? QStringLiteral("同步冲突(%1)").arg(count)
                                              : QStringLiteral("同步冲突"));
}

void CircleDiskDialog::dropConflictLog(const FileSyncLog &log)
{
    if (!UserDatabase().removeFileSyncLogByItemPatnAndConflict(log))
        qWarning().noquote() << "the conflict's log row could not be removed:" << log.item_path;
    if (_conflictModel)
        _conflictModel->reloadWithFilter(SyncLogConflicts);
    refreshConflictTab();
}

void CircleDiskDialog::dealConflict(const QModelIndex &index)
{
    if (!_conflictModel || !index.isValid() || index.column() != kHandleColumn)
        return;
    _conflictIndex = index;
    // Every report of a conflict reloads the list: the menu acts on this record, not on
    // whatever row the index points at when an entry is chosen.
    _conflictLog = _conflictModel->logAtRow(index.row());

    QMenu *menu = renewMenu(_conflictMenu);
    addMenuEntry(menu, QStringLiteral("重命名本地文件"), &CircleDiskDialog::renameLocalFile);
    addMenuEntry(menu, QStringLiteral("本地文件覆盖服务器文件"), &CircleDiskDialog::overWritteServerFile);
    addMenuEntry(menu, QStringLiteral("服务器文件覆盖本地文件"), &CircleDiskDialog::overWriteLocalFile);
    menu->setStyleSheet(kConflictMenuStyle);

    QTableView *view = _ui->_conflictView;
    const int row = index.row();
    const QPoint corner = view->mapToGlobal(view->rect().topRight());
    menu->popup(corner + QPoint(-170, view->rowHeight(row) * (row + 1)));
}

void CircleDiskDialog::renameLocalFile()
{
    const std::optional<FileSyncLog> conflict = std::exchange(_conflictLog, std::nullopt);
    if (!conflict)
        return;
    const FileSyncLog log = *conflict;
    const QString rid = UserDatabase().getRidByItemPath(log.item_path);
    const QString local = localPathOf(log.item_path);
    if (rid.isEmpty() || local.isEmpty() || !QFileInfo::exists(local)) {
        endResolution(log, rid.isEmpty() ? Resolution::ServerFileGone : Resolution::LocalFileGone);
        return;
    }

    const auto [base, suffix] = splitAtLastDot(QFileInfo(local).fileName());
    const QPointer<CircleDiskDialog> alive(this);
    // On the heap: the window may go while the dialog runs, and with it its children.
    QPointer<CreateFolderDialog> dialog = new CreateFolderDialog(this);
    const auto endDialog = qScopeGuard([&dialog] { delete dialog; });
    dialog->setName(base);
    dialog->setWindowFlags(Qt::Dialog);
    dialog->setTitle(QStringLiteral("重命名"));
    dialog->setPlaceholderText(QStringLiteral("请输入名称"));

    QString target;
    for (;;) {
        const int result = DialogAutoAnswer::exec(dialog);
        if (!alive || !dialog || result != QDialog::Accepted)
            return;
        const QString name = dialog->name();
        const QString newName = suffix.isEmpty() ? name : name + QLatin1Char('.') + suffix;
        target = siblingPathOf(log.item_path, newName);
        // "." and ".." name the folders themselves: taken like any existing name.
        if (target.isEmpty() || gAppPathTaken(target)) {
            dialog->showTip(QStringLiteral("提示：\"%1\"已存在，请重新输入").arg(newName));
        } else if (target.size() > kMaxRenamedPathLength || !gAppLocalPathFits(target)) {
            dialog->showTip(kTooLongTip);
        } else {
            break;
        }
        dialog->setName(name);
    }

    if (gAppIsFileInUse(local)) {
        endResolution(log, Resolution::FileInUse);
        return;
    }
    if (!QFile::rename(local, target)) {
        qWarning().noquote() << "the conflicting file could not be renamed:" << local << "->" << target;
        BaseMessageBox::critical(QStringLiteral("重命名失败"), this);
        return;
    }
    // The renamed file is uploaded as a new one and the server's file downloaded to the old name.
    {
        UserDatabase database;
        if (!database.updateMetadata(rid, 0, 0, true, false) || !database.setFileTransferred(rid, 0)) {
            // A row still "downloaded" for a name that is gone would delete the server's file.
            qWarning().noquote() << "the renamed file's snapshot row was not written; renamed back:" << local;
            QFile::rename(target, local);
            endResolution(log, Resolution::Failed);
            return;
        }
    }
    endResolution(log, Resolution::Done);
}

void CircleDiskDialog::overWritteServerFile()
{
    const std::optional<FileSyncLog> conflict = std::exchange(_conflictLog, std::nullopt);
    if (!conflict)
        return;
    const FileSyncLog log = *conflict;
    Resolution resolution = Resolution::Done;
    {
        UserDatabase database;
        const QString rid = database.getRidByItemPath(log.item_path);
        if (rid.isEmpty())
            resolution = Resolution::ServerFileGone;
        else if (!isLocalFile(localPathOf(log.item_path)))
            // Nothing local to send: the server's file stays and comes down again.
            resolution = markStillToDownload(database, rid) ? Resolution::LocalFileGone : Resolution::Failed;
        else if (!database.setFileLastModified(rid, 0) || !database.setFileTransferred(rid, 0)
                 || !database.updateMetadata(rid, 0, 1, false, log.state == FileSyncLog::ConflictB))
            resolution = Resolution::Failed;
    }
    if (endResolution(log, resolution) != Resolution::Done)
        return;
    // The local file no longer matches its row: the next walk uploads it.
    if (SyncEngine *engine = sessionSyncEngine())
        engine->triggerTimeout();
}

void CircleDiskDialog::overWriteLocalFile()
{
    const std::optional<FileSyncLog> conflict = std::exchange(_conflictLog, std::nullopt);
    if (!conflict)
        return;
    const FileSyncLog log = *conflict;
    const QString local = localPathOf(log.item_path);
    Resolution resolution = Resolution::Done;
    QString rid;
    {
        UserDatabase database;
        rid = database.getRidByItemPath(log.item_path);
        std::unique_ptr<FSNode> node;
        if (rid.isEmpty())
            resolution = Resolution::ServerFileGone;
        else if (!database.getMetadataByrid(rid, node) || !node)
            resolution = Resolution::Failed;
        else if (!isLocalFile(local))
            resolution = markStillToDownload(database, *node) ? Resolution::LocalFileGone : Resolution::Failed;
        else if (gAppIsFileInUse(local))
            resolution = Resolution::FileInUse;
        else if (!markToReplaceLocal(database, *node, local))
            resolution = Resolution::Failed;
    }
    // The log row goes before the run starts: a conflict the run finds again is a new row.
    if (endResolution(log, resolution) != Resolution::Done)
        return;
    SyncEngine *engine = sessionSyncEngine();
    if (!engine) {
        qInfo().noquote() << "no sync run now: the server's file replaces" << local << "in the next one";
        return;
    }
    fetchServerFileByNextRun(engine, rid, local);
}

void CircleDiskDialog::fetchServerFileByNextRun(SyncEngine *engine, const QString &rid, const QString &localPath)
{
    // Only through the engine's own cycle: its walk takes up downloads placed before, and its
    // run fetches the files still to be downloaded, this one among them (the walk leaves a row
    // marked as a conflict alone). A cycle under way is never replaced: the next one starts
    // once it has ended.
    const SyncEngine::State state = engine->currentState();
    if (state != SyncEngine::Analysing && state != SyncEngine::Syncing) {
        tellWhenServerFilePlaced(engine, rid, localPath);
        engine->triggerTimeout();
        return;
    }
    const QPointer<SyncEngine> guarded(engine);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(engine, &SyncEngine::syncProgressChanged, this,
                          [this, guarded, connection, rid, localPath](SyncEngine::State state, const QString &) {
                              if (state == SyncEngine::Analysing || state == SyncEngine::Syncing)
                                  return;
                              disconnect(*connection);
                              // Paused by the user: the file comes with the run that ends the pause.
                              if (state == SyncEngine::Paused)
                                  return;
                              // Out of the engine's report, which goes on after it.
                              QMetaObject::invokeMethod(
                                  this,
                                  [this, guarded, rid, localPath] {
                                      if (guarded)
                                          fetchServerFileByNextRun(guarded, rid, localPath);
                                  },
                                  Qt::QueuedConnection);
                          });
}

void CircleDiskDialog::tellWhenServerFilePlaced(SyncEngine *engine, const QString &rid, const QString &localPath)
{
    // The cycle that starts now (it reports Analysing first) says by its end whether the file came.
    auto started = std::make_shared<bool>(false);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(engine, &SyncEngine::syncProgressChanged, this,
                          [this, started, connection, rid, localPath](SyncEngine::State state, const QString &) {
                              if (state == SyncEngine::Analysing || state == SyncEngine::Syncing)
                                  *started = true;
                              if (!*started || (state != SyncEngine::Finished && state != SyncEngine::Failed
                                                && state != SyncEngine::Paused))
                                  return;
                              disconnect(*connection);
                              // A box has a loop of its own: not inside the engine's report.
                              QMetaObject::invokeMethod(
                                  this,
                                  [this, rid, localPath] {
                                      if (isServerFilePlaced(rid, localPath))
                                          BaseMessageBox::information(QStringLiteral("操作成功"), this);
                                      else
                                          BaseMessageBox::critical(kFailed, this);
                                  },
                                  Qt::QueuedConnection);
                          });
}

CircleDiskDialog::Resolution CircleDiskDialog::endResolution(const FileSyncLog &log, Resolution resolution)
{
    switch (resolution) {
    case Resolution::Done:
        dropConflictLog(log);
        break;
    case Resolution::ServerFileGone:
    case Resolution::LocalFileGone:
        dropConflictLog(log);
        BaseMessageBox::critical(resolution == Resolution::ServerFileGone ? kServerFileGone : kLocalFileGone, this);
        break;
    case Resolution::FileInUse:
        BaseMessageBox::critical(kFileInUse, this);
        break;
    case Resolution::Failed:
        BaseMessageBox::critical(kFailed, this);
        break;
    }
    return resolution;
}
