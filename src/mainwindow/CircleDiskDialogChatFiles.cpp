// Files in chats: local files, folders and cloud files sent into the open chat (their finished
// uploads are sent into their own chats by the login's ChatUploadSender), the chat-upload button
// and its pop-up, the preview of received files and saving them to the user's disk.

#include "CircleDiskDialog.h"

#include "PreviewTypes.h"
#include "BaseMessageBox.h"
#include "ChatPageRules.h"
#include "ChatUpLoadDlg.h"
#include "ChatUploadSender.h"
#include "CloudDiskPageIds.h"
#include "CloudMoveFileDialog.h"
#include "DialogAutoAnswer.h"
#include "FileChooser.h"
#include "FilePreviewDialog.h"
#include "FileRevisionModel.h"
#include "FileTransferTaskQueue.h"
#include "FolderChooser.h"
#include "HistoryModel.h"
#include "HistoryTableView.h"
#include "IMUpLoadButton.h"
#include "ItemDataRoles.h"
#include "RecentFileModel.h"
#include "RecentSessionModel.h"
#include "SelectCloudFileDialog.h"
#include "SessionModel.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "ui_CloudDiskWidget.h"
#include "User.h"
#include "UserDatabase.h"
#include "UserManager.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMenu>

namespace {

const QString kUploadListText = QStringLiteral("上传列表");
// Pixels shared by the file name and the failure text on the upload button; refreshUploadLine
// divides them.
constexpr int kUploadNameWidth = 170;
constexpr int kUploadPopupMs = 3000;

QString attachmentMenuStyle(bool fourItems)
{
    return QStringLiteral(
               "QMenu { background-color: #ffffff;width:%1px;border: 1px solid #2673c5;font:12px;color:#838383; }"
               "QMenu::item { height: 20px; padding: 3px 5px 3px 3px; margin-left: 1px; margin-right: 0px; }"
               "QMenu::item:enabled { color: #305c86; }"
               "QMenu::item:enabled:selected { color: #ffffff; background-color: #2673c5;"
               " border: 1px solid transparent; margin-top: 1px; margin-bottom: 1px; }")
        .arg(fourItems ? 113 : 108);
}

} // namespace

// --- Choosing what to send ---

void CircleDiskDialog::showSelectMenu()
{
    // Asked once, so that the fourth entry and the wider menu go together: 113 pixels with it, 108
    // without.
    const bool fixed = RecentSessionModel::hasFixedMembers(_openSession.map);
    QMenu *menu = renewMenu(_chatSelectMenu);
    connect(menu, &QMenu::aboutToHide, this, &CircleDiskDialog::selectMenuHide);
    addMenuEntry(menu, QStringLiteral("发送本地文件"), &CircleDiskDialog::selectLocalFile);
    addMenuEntry(menu, QStringLiteral("发送本地文件夹"), &CircleDiskDialog::selectLocalFolder);
    addMenuEntry(menu, QStringLiteral("发送我的云盘文件"), &CircleDiskDialog::selectCloudFile);
    if (fixed)
        addMenuEntry(menu, QStringLiteral("发送组织/群组文件"), &CircleDiskDialog::selectCircleDiskFile);
    menu->setStyleSheet(attachmentMenuStyle(fixed));
    popUpUnder(menu, _ui->_selectCloudFileBtn, 1);
}

void CircleDiskDialog::selectMenuHide()
{
    // The leading dot limits both rules to plain QWidget objects, so child widgets of derived
    // classes get no border from them. Setting the sheet replaces whatever the widget had while
    // the menu was open.
    _ui->_upload_widget->setStyleSheet(QStringLiteral(".QWidget {border: none; background-color: #ffffff;}"
                                                      ".QWidget:hover {border: 1px solid #8fc0dd;}"));
}

// Has to run before the uploads are queued: the sender must know the tag by the time one of them
// finishes. The tag is made from the open chat's id and the second, and the chat's map is handed
// over now, so opening another chat later does not redirect the batch.
QString CircleDiskDialog::startChatUploadBatch(qint64 seconds)
{
    const QString tag = gAppChatUploadTag(_openSession.id, seconds);
    rememberChatUploadBatch(tag, _openSession.map);
    return tag;
}

void CircleDiskDialog::rememberChatUploadBatch(const QString &tag, const QVariantMap &session)
{
    // Without a sender the loss is only logged; the callers go on and queue their uploads all the
    // same.
    if (ChatUploadSender *sender = ChatUploadSender::ofSession())
        sender->rememberBatch(tag, session);
    else
        qWarning().noquote() << "no chat-upload sender (signed out): the uploads of" << tag << "reach no chat";
}

void CircleDiskDialog::followChatUploadSender()
{
    ChatUploadSender *sender = ChatUploadSender::ofSession();
    if (!sender)
        return;
    // The sender gets a question to ask, not a fixed model. The answer is worked out at the time
    // of the call: the session model if the given id is the open chat's, otherwise null.
    sender->setShownChat(this, [this](const QString &sessionId) -> SessionModel * {
        return _sessionModel && _openSession.open && sessionId == _openSession.id ? _sessionModel : nullptr;
    });
}

void CircleDiskDialog::selectLocalFile()
{
    // The chooser comes first, and the queue and the open chat are looked up after it, since
    // either may have changed while it was showing.
    const QStringList paths = browseForFiles(QStringLiteral("选择上传文件: "), this);
    FileTransferTaskQueue *queue = sessionQueue();
    if (!paths.isEmpty() && queue && _openSession.open) {
        // One tag serves the whole selection: three chosen files become three uploads of one
        // batch.
        const QString tag = startChatUploadBatch(QDateTime::currentSecsSinceEpoch());
        const QString circle = gAppChatUploadCircle(_openSession.map);
        for (const QString &path : paths)
            queue->uploadFileToChat(circle, QDir::toNativeSeparators(path), tag, _openSession.id);
    }
    reLoadRecentSession(false);
}

void CircleDiskDialog::selectLocalFolder()
{
    const QString folder = browseForFolder(QStringLiteral("选择上传文件夹: "), this, true);
    if (folder.isEmpty() || !_openSession.open)
        return;
    // The open chat was checked after the chooser closed, so the tag, the circle and the session
    // id below belong to the same chat.
    const QString tag = startChatUploadBatch(QDateTime::currentSecsSinceEpoch());
    const QString circle = gAppChatUploadCircle(_openSession.map);
    startFolderUpload(QDir::toNativeSeparators(folder), QStringLiteral("-1"), circle, 0,
                      gAppChatUploadIsOwnDisk(circle), tag, _openSession.id);
    reLoadRecentSession(false);
}

void CircleDiskDialog::selectCloudFile()
{
    // The number is the disk kind the dialog browses: 3 for the user's own cloud disk, 2 for the
    // organisation and group files of selectCircleDiskFile.
    pickCloudItems(3);
}

void CircleDiskDialog::selectCircleDiskFile()
{
    pickCloudItems(2);
}

void CircleDiskDialog::pickCloudItems(int diskKind)
{
    // On the heap: the window, its parent, may go while it runs.
    QPointer<SelectCloudFileDialog> dialog = new SelectCloudFileDialog(openSessionIndex(), diskKind, this);
    // The selection arrives through this signal while the dialog is running; the result of exec()
    // is not used.
    connect(dialog, &SelectCloudFileDialog::sendFolderAndFiles, this, &CircleDiskDialog::sendSelectedItems);
    DialogAutoAnswer::exec(dialog);
    delete dialog;
}

void CircleDiskDialog::sendSelectedItems(int kind, const QVariantList &folders, const QVariantList &files)
{
    if (!_sessionModel || !_openSession.open)
        return;
    // The kind picked in the dialog counts only in a discussion. In another chat a kind of 2 is
    // sent as 3, the value sendMessage uses too.
    _sessionModel->sendMessage(QString(), files, folders, _openSession.isDiscussion,
                               _openSession.isDiscussion ? kind : 3);
    reLoadRecentSession(false);
}

// --- Finished chat uploads ---

bool CircleDiskDialog::chatUploadStateChanged(const FileTransferTask &task)
{
    // The result tells the caller whether the report is dealt with; false leaves it to be handled
    // like that of any other upload.
    if (!ChatUploadSender::isChatUpload(task))
        return false;
    if (task.state == FileTransferTask::Failed) {
        // Told as any upload's failure is, but over the chat while the user looks at it: the
        // cloud-disk page's tip is out of sight then.
        if (!_ui->_chatTableView->isVisible())
            return false;
        // Separators are unified first, so that a Windows path such as C:\a\b.txt also yields its
        // last part, b.txt.
        const QString name = QDir::fromNativeSeparators(task.path).section(QLatin1Char('/'), -1);
        _ui->_chatTableView->showTip(QStringLiteral("上传\"%1\"失败").arg(name));
        return true;
    }
    // Tasks still under way need nothing here. Failed ones have returned above, so a failed
    // screenshot keeps its file and its entry in the set.
    if (task.state != FileTransferTask::Done && task.state != FileTransferTask::Cancelled)
        return true;
    // The message itself is the login's ChatUploadSender's.
    if (_screenshotFiles.remove(task.path))
        QFile::remove(task.path);
    return true;
}

// --- The chat-upload button and its pop-up ---

void CircleDiskDialog::refreshUploadButtonText(const FileTransferTask &task)
{
    // The full name is kept, not the shortened one, so that refreshUploadLine can fit it again
    // when the failure text changes its width.
    _chatUploadLineName = QDir::fromNativeSeparators(task.path).section(QLatin1Char('/'), -1);
    refreshUploadLine();
}

void CircleDiskDialog::refreshUploadLine()
{
    IMUpLoadButton *button = _ui->_upLoadQueueBtn;
    // The failure before it takes its room from the name.
    const int nameWidth = qMax(kUploadNameWidth / 3, kUploadNameWidth - button->failureWidth());
    const QString shown = button->fontMetrics().elidedText(_chatUploadLineName, Qt::ElideRight, nameWidth);
    const int count = button->uploadCount();
    // Shows ended uploads over all counted ones: with 5 counted and 2 rows still in the pop-up the
    // line ends in 3/5.
    button->setText(QStringLiteral("%1  %2/%3").arg(shown).arg(count - _chatUploadDialog->taskCount()).arg(count));
}

void CircleDiskDialog::showChatUploadFailures(int failedRows)
{
    IMUpLoadButton *button = _ui->_upLoadQueueBtn;
    // Set before the line is refreshed, since that asks the button for the width of its failure
    // text. With no upload name or count the button keeps its idle text.
    button->setFailedCount(failedRows);
    if (!_chatUploadLineName.isEmpty() && button->uploadCount() > 0)
        refreshUploadLine();
}

void CircleDiskDialog::uploadFileFromChatSlot(const FileTransferTask &task)
{
    // Uploads reported while the chat page is not shown are neither added to the pop-up nor
    // counted.
    if (!_chatUploadDialog || !_ui->_chatBtn->isChecked() || !chatPageShown())
        return;
    IMUpLoadButton *button = _ui->_upLoadQueueBtn;
    const bool known = _chatUploadDialog->addTask(task);
    // The first report of a task adds its row, raises the total and opens the pop-up. Later ones
    // only refresh the line, so repeated progress does not count a task twice.
    if (!known) {
        button->setUploadCount(button->uploadCount() + 1);
        refreshUploadButtonText(task);
        button->show();
        const QPoint corner = button->mapTo(this, button->rect().topRight());
        // Beside the button, but inside the window's frame.
        const int right = qMin(corner.x() + 40, _ui->_sessioncStackedWidget->mapTo(this, QPoint(0, 0)).x()
                                                     + _ui->_sessioncStackedWidget->width());
        // The pop-up's right edge is at most 40 pixels past the button's, and its bottom 35 below
        // the button's top. With the button ending at x 900, the stack at 920 and a pop-up 300
        // wide, it is placed at x 620.
        _chatUploadDialog->move(right - _chatUploadDialog->width(), corner.y() + 35 - _chatUploadDialog->height());
        _chatUploadDialog->showEx(kUploadPopupMs);
        return;
    }
    // A known task with no rows left means that the last upload has ended, so the button goes back
    // to its idle state.
    if (_chatUploadDialog->taskCount() == 0) {
        uploadFileFinishFromIMSlot();
        return;
    }
    refreshUploadButtonText(task);
}

void CircleDiskDialog::chatUploadEnded(const FileTransferTask &task)
{
    // The button relays a report before the pop-up drops the row, so its own text for an end
    // still counted the row; only a line shown is brought up to date.
    if (_ui->_upLoadQueueBtn->uploadCount() > 0)
        refreshUploadButtonText(task);
}

// Count and name are reset together because the refresh methods test them. If one stayed,
// showChatUploadFailures or chatUploadEnded could act on uploads that are over.
void CircleDiskDialog::uploadFileFinishFromIMSlot()
{
    IMUpLoadButton *button = _ui->_upLoadQueueBtn;
    button->hide();
    button->setUploadCount(0);
    _chatUploadLineName.clear();
    button->setText(kUploadListText);
}

// --- Previews of received files ---

void CircleDiskDialog::filePreviewFromIMSlot(const QString &fileId, const QString &name, qint64 size, bool personal)
{
    tag_SELECTEDITEM item;
    item.id = fileId;
    item.name = name;
    item.size = size;
    // Documents go straight to the preview, with no version query and no download here. Names that
    // are neither a document nor a picture are ignored.
    if (gAppIsPreviewedDocument(name)) {
        replacePreview(item, personal ? 2 : 4, false);
        return;
    }
    if (!gAppIsPreviewedPicture(name))
        return;
    // Forgets a picture still being downloaded for an earlier request: chatPreviewDownloadChanged
    // no longer knows its id, so its end opens no preview.
    _previewTempFiles.clear();
    User *user = UserManager::sharedInstance()->currentUser();
    const QString previewDir = user ? user->previewDir() : QString();
    const QString sessionName = _openSession.map.value(QStringLiteral("name")).toString();
    // The names and the id come from the chat: none may lead out of the preview folder (the
    // version asked below cannot change that).
    if (previewDir.isEmpty() || gAppChatPreviewPath(previewDir, sessionName, fileId, 1, name).isNull()) {
        qWarning().noquote() << "a chat picture whose name would leave the preview folder is not previewed:" << name;
        return;
    }
    // The chat names no version, and a copy is kept per id and version: the version the server
    // holds now is asked first. Only the preview asked last goes on.
    const int serial = ++_chatPreviewSerial;
    auto *versions = new FileRevisionModel(fileId, this);
    // Everything is captured by value, because the answer comes after this method has returned and
    // its locals are gone.
    const auto answered = [this, versions, serial, item, personal, previewDir, sessionName] {
        // Runs inside a signal of this very model, so it may not be deleted on the spot. It comes
        // before the serial check so that outdated answers free their model too.
        versions->deleteLater();
        if (serial != _chatPreviewSerial)
            return;
        // Success and failure both end here, so the row count decides: with no version there is
        // nothing to fetch, and the user is told.
        if (versions->rowCount() == 0) {
            qWarning().noquote() << "no version of the chat picture" << item.id << "to preview";
            showChatPreviewFailed(item.name);
            return;
        }
        tag_SELECTEDITEM current = item;
        // The first row is taken as the version held now.
        const QModelIndex newest = versions->index(0, 0);
        current.version = newest.data(ItemDataRole::CloudVersion).toUInt();
        // The size named in the chat stays unless the server gives one above zero.
        if (const qint64 size = newest.data(ItemDataRole::CloudSize).toLongLong(); size > 0)
            current.size = size;
        previewChatPictureCopy(current, personal,
                               gAppChatPreviewPath(previewDir, sessionName, item.id, current.version, item.name));
    };
    connect(versions, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            [answered](const AbstractHTTPRequestItemModelWP &) { answered(); });
    connect(versions, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
            [answered](const AbstractHTTPRequestItemModelWP &, const HTTPErrorSP &) { answered(); });
    // Started after both signals are connected, so no answer can be missed. The cache is bypassed
    // because an old reply could name an outdated version.
    versions->load(kNoStoreCachePolicy, false);
}

void CircleDiskDialog::previewChatPictureCopy(tag_SELECTEDITEM item, bool personal, const QString &path)
{
    const int kind = personal ? 3 : 4;
    const QString folder = QFileInfo(path).absolutePath();
    // The preview's open commands use the copy there.
    item.localDir = QDir::toNativeSeparators(folder);
    // The path contains the id and version, so an existing file is the wanted picture and is shown
    // without a download.
    if (QFileInfo::exists(path)) {
        replacePreview(item, kind, false);
        // Follows replacePreview(), since the path has to go to the new preview dialog.
        _previewDialog->setPreviewPath(path);
        return;
    }
    if (!_folderDownloader) {
        qWarning().noquote() << "no downloads (signed out): the chat picture is not previewed:" << item.name;
        return;
    }
    if (!QDir().mkpath(folder))
        return;
    _folderDownloader->downloadFileFromCircle(item.id, QStringLiteral("-1"), item.name, item.size,
                                              QDir::toNativeSeparators(folder), false, personal, int(item.version),
                                              QString(), QString());
    _folderDownloader->startNext();
    // chatPreviewDownloadChanged finds the download by this id and opens the preview from the
    // stored item and kind. There is room for one item, which is why filePreviewFromIMSlot clears
    // the list first.
    _previewTempFiles.append(item.id);
    _chatPreviewItem = item;
    _chatPreviewKind = kind;
}

void CircleDiskDialog::showChatPreviewFailed(const QString &name)
{
    // The text is built now and copied into the queued call, which runs when the caller's name may
    // be gone.
    const QString text = QStringLiteral("\"%1\"预览失败").arg(name);
    // The box has a loop of its own: not inside the signal that tells.
    QMetaObject::invokeMethod(
        this,
        [text] {
            BaseMessageBox::showMessage(text, QString(), QString(), QString(), QString(), 1);
        },
        Qt::QueuedConnection);
}

bool CircleDiskDialog::chatPreviewDownloadChanged(const FileTransferTask &task)
{
    // True claims the report for the preview, in progress states as well, so that the caller need
    // not treat it as an ordinary download.
    if (!_previewTempFiles.contains(task.rid))
        return false;
    if (task.state == FileTransferTask::Done) {
        _previewTempFiles.removeAll(task.rid);
        // The item and kind were stored when the download started; the path comes from the
        // finished task.
        replacePreview(_chatPreviewItem, _chatPreviewKind, false);
        _previewDialog->setPreviewPath(task.path);
    } else if (task.state == FileTransferTask::Failed) {
        _previewTempFiles.removeAll(task.rid);
        showChatPreviewFailed(_chatPreviewItem.name);
    }
    return true;
}

// --- Saving received files to the user's disk ---

void CircleDiskDialog::saveShareFileToCloudDiskSlot(const QString &fileId, int kind, bool fromShare)
{
    // One save dialog exists at a time. The pointer may already be null, and then the delete does
    // nothing. The three save methods differ in the slot they connect, and so in the model that
    // does the copying.
    delete _saveToDiskDialog.data();
    _saveToDiskDialog = new CloudMoveFileDialog(fileId, kind, fromShare, this);
    connect(_saveToDiskDialog, &CloudMoveFileDialog::selectFolder, this, &CircleDiskDialog::copyCloudFileToCloudDisk);
    _saveToDiskDialog->show();
}

void CircleDiskDialog::saveCircleFileToCloudDiskSlot(const QString &fileId, int kind, bool fromShare)
{
    delete _saveToDiskDialog.data();
    _saveToDiskDialog = new CloudMoveFileDialog(fileId, kind, fromShare, this);
    // The copy goes through the model of the recent-file list, from which the file was picked.
    connect(_saveToDiskDialog, &CloudMoveFileDialog::selectFolder, this,
            &CircleDiskDialog::copyCircleFileToCloudDisk);
    _saveToDiskDialog->show();
}

void CircleDiskDialog::saveHistoryFileToCloudDiskSlot(const QString &fileId, int kind, bool fromShare)
{
    delete _saveToDiskDialog.data();
    _saveToDiskDialog = new CloudMoveFileDialog(fileId, kind, fromShare, this);
    // Here the history table's model does the copying.
    connect(_saveToDiskDialog, &CloudMoveFileDialog::selectFolder, this,
            &CircleDiskDialog::copyHistoryFileToCloudDisk);
    _saveToDiskDialog->show();
}

void CircleDiskDialog::copyCloudFileToCloudDisk(const QString &fileId, int kind, bool fromShare,
                                                const QString &folderId)
{
    // The model is looked up when the folder is chosen, not when the dialog opened. If the view
    // has no model by then, or one of another type, the cast gives null and nothing is saved; the
    // two methods below work alike.
    if (auto *model = qobject_cast<SessionModel *>(_ui->_chatTableView->model()))
        model->saveFileToCloudDisk(fileId, kind, fromShare, folderId);
}

void CircleDiskDialog::copyCircleFileToCloudDisk(const QString &fileId, int kind, bool fromShare,
                                                 const QString &folderId)
{
    if (auto *model = qobject_cast<RecentFileModel *>(_ui->_recentFileListView->model()))
        model->saveFileToCloudDisk(fileId, kind, fromShare, folderId);
}

void CircleDiskDialog::copyHistoryFileToCloudDisk(const QString &fileId, int kind, bool fromShare,
                                                  const QString &folderId)
{
    if (auto *model = qobject_cast<HistoryModel *>(_ui->_histroyTableView->model()))
        model->saveFileToCloudDisk(fileId, kind, fromShare, folderId);
}
