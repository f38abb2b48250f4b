/*
 * Uploads a local file as an attachment's new version and lets the same button cancel that upload.
 * A click chooses and checks the file and loads the versions; fileRevisionModelDidFinishLoad then
 * connects the button and the progress line to the queue and starts the upload. The button's text
 * is its state and decides what a click does, so each way out of an upload has to restore it.
 * Cancelling relies on the progress line, whose last task identifies the upload.
 */
#include "IMUpdateButton.h"

#include "AppPaths.h"
#include "BaseMessageBox.h"
#include "ChatAttachmentInfo.h"
#include "FileChooser.h"
#include "FileTransferTaskQueue.h"
#include "FormatHelpers.h"
#include "IMProgressBar.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>

namespace {

// updateToCloudDisk compares the button's text with these two, so with any other text a click does
// nothing.
const QString kUpdateText = QStringLiteral("更新文件");
const QString kCancelText = QStringLiteral("取消更新");

} // namespace

IMUpdateButton::IMUpdateButton(const QStringList &info, QLabel *sizeLabel, IMProgressBar *progressBar, QWidget *parent)
    : QPushButton(parent)
    , _info(info)
    , _sizeLabel(sizeLabel)
    , _progressBar(progressBar)
{
    gAppSetAttachmentInfo(this, _info);
    connect(this, &QPushButton::clicked, this, &IMUpdateButton::updateToCloudDisk);
}

IMUpdateButton::~IMUpdateButton() = default;

void IMUpdateButton::cancelUpload()
{
    // Restored before the early returns, so the button offers an update again even if there turns
    // out to be nothing to cancel.
    setText(kUpdateText);
    if (!_progressBar)
        return;
    FileTransferTaskQueue *queue = gAppChatTransferQueue("cancelling the update");
    if (!queue)
        return;
    FileTransferTask task = _progressBar->task();
    if (task.rid.isEmpty())
        return; // no upload reported yet
    task.state = FileTransferTask::Cancelled;
    // Without a transfer the queue announces the cancel itself; with one, the line learns
    // it now rather than once the transfer has ended.
    const bool running = queue->hasLoader(task);
    queue->cancelTask(task);
    // The signal is the queue's own, so its other followers receive this report too, not just the
    // line.
    if (running)
        emit queue->stateChanged(task);
}

void IMUpdateButton::updateToCloudDisk()
{
    if (text() == kCancelText) {
        cancelUpload();
        return;
    }
    // Signed out: nothing to upload with, so nothing is asked either.
    if (text() != kUpdateText || !gAppChatTransferQueue("the attachment's update"))
        return;
    // A page that arrives while the chooser is open rebuilds the rows and deletes this card. A
    // new version that nothing could report or cancel any more is not started; the user is told.
    const QPointer<IMUpdateButton> alive(this);
    const QString fileId = _info.value(FieldId);
    const QString path = browseForFile(QStringLiteral("选择上传文件: "), window());
    if (!alive) {
        if (path.isEmpty())
            return;
        qWarning().noquote() << "the card of attachment" << fileId << "went while a file was chosen:"
                             << "its update is not started";
        BaseMessageBox::showMessage(QStringLiteral("消息列表已刷新，文件未更新，请重新点击“更新文件”"), QString(),
                                    QString(), QString(), QString(), 1);
        return;
    }
    if (path.isEmpty() || QFileInfo(path).isDir())
        return;
    // The match is exact, including case: "Plan.docx" is refused for "plan.docx".
    if (QFileInfo(path).fileName() != _info.value(FieldName)) {
        BaseMessageBox::showMessage(QStringLiteral("选择的文件名错误，请选择同名文件"), QString(), QString(), QString(),
                                    QString(), 1);
        return;
    }
    // Kept for fileRevisionModelDidFinishLoad, which uploads it once the versions are known.
    _localFile = path;
    gAppLoadAttachmentVersions(_revisionModel, _info, this, &IMUpdateButton::fileRevisionModelDidFinishLoad,
                               &IMUpdateButton::fileRevisionModelDidFailLoad);
}

void IMUpdateButton::fileRevisionModelDidFinishLoad(AbstractHTTPRequestItemModelWP model)
{
    Q_UNUSED(model)
    FileTransferTaskQueue *queue = gAppChatTransferQueue("the attachment's update");
    if (!queue)
        return;
    connect(queue, &FileTransferTaskQueue::uploadFinish, this, &IMUpdateButton::fileUploadFinished,
            Qt::UniqueConnection);
    // The line leaves the queue when a transfer ends, so it is connected again for each upload,
    // and before the upload starts so that no early report is missed.
    if (_progressBar)
        connect(queue, &FileTransferTaskQueue::stateChanged, _progressBar, &IMProgressBar::fileTransferring,
                Qt::UniqueConnection);
    // "-1" stands for no circle. With circle "7" the upload gets circle "7" and rid "-1"; without
    // one it gets circle "-1" and the attachment's own id as rid.
    const QString circleId = _info.value(FieldCircleId).isEmpty() ? QStringLiteral("-1") : _info.value(FieldCircleId);
    // An unset property gives an empty list, for which value() yields empty strings instead of
    // reading past the end.
    const QStringList extra = property("updateInfo").toStringList();
    const QString rid = circleId != QLatin1String("-1") ? QStringLiteral("-1") : _info.value(FieldId);
    const NewestVersion newest = gAppNewestVersion(*_revisionModel);
    queue->uploadFileToCircle(circleId, extra.value(2), QDir::toNativeSeparators(_localFile), false,
                              circleId == QLatin1String("-1"), _info.value(FieldMessageId), _info.value(FieldOwnerId),
                              rid, newest.version, extra.value(0) == gAppCurrentUserId());
    setText(kCancelText);
}

void IMUpdateButton::fileRevisionModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error)
{
    Q_UNUSED(model)
    Q_UNUSED(error)
    setText(kUpdateText);
    emit updateToCloudDiskReturnSignal(QStringLiteral("获取文件版本失败"));
}

void IMUpdateButton::fileUploadFinished(const FileTransferTask &task)
{
    if (task.type != FileTransferTask::Upload || !gAppTaskBelongsToUpdate(task, _info))
        return;
    // A cancelled upload needs no branch here, because cancelUpload has already restored the text.
    if (task.state == FileTransferTask::Done) {
        setText(kUpdateText);
        emit updateToCloudDiskReturnSignal(QString());
        if (_sizeLabel)
            _sizeLabel->setText(gAppFormatFileSize(task.file_size, true, 2));
    } else if (task.state == FileTransferTask::Failed) {
        setText(kUpdateText);
        emit updateToCloudDiskReturnSignal(task.error_desc);
    }
}
