/*
 * Shows one cloud file in a frameless window and opens it locally on request. Pictures are drawn
 * from a local path given by setPreviewPath(); for other files the constructor asks for a preview
 * address, and loadFileContents() either loads it, asks again after a pause, or reports failure.
 * The two open buttons meet in toggleOpen(), which compares the local copy with its edit record
 * and then opens or downloads it. Opening ends in doOpenFile() after a short delay. Once the close
 * event has set _closing, late replies are ignored.
 */
#include "FilePreviewDialog.h"

#include "AppSettings.h"
#include "BrowserHost.h"
#include "DesktopOpener.h"
#include "FilePreviewWidget.h"
#include "FileSystemHelpers.h"
#include "FileTransfer.h"
#include "FileTransferTaskQueue.h"
#include "FramelessBorder.h"
#include "GetFilePreviewUrl.h"
#include "ItemPath.h"
#include "LocalItemRemoval.h"
#include "PreviewUrlCheck.h"
#include "SessionServices.h"
#include "TitleBar.h"
#include "TitleBarForm.h"
#include "UserDatabase.h"

#include <QDir>
#include <QEvent>
#include <QImageReader>
#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QTransform>

namespace {

// Indexes for the form's stacked widget, so they must follow the order of its pages.
enum Page { ServerPage = 0, ImagePage = 1, BlankPage = 2 };

// The number of retries is derived from this value: 60000 / 5000 = 12. setRetryInterval() changes
// the wait between tries but not that number.
const int kRetryIntervalMs = 5000;
// The server gets one minute to make a preview: that many empty answers after the first.
const int kRetriesWithoutAddress = 60000 / kRetryIntervalMs;
const int kOpenDelayMs = 100;

const QStringList &imageExtensions()
{
    static const QStringList extensions = QStringLiteral("jpg/png/bmp/ioc/jpeg/gif").split(QLatin1Char('/'));
    return extensions;
}

// "a.tar.gz" gives "gz", and a name ending with a dot gives an empty text.
QString extensionOf(const QString &name)
{
    return name.section(QLatin1Char('.'), -1);
}

// "icon_max" leads to ":/images/base/icon_max_normal.png" and its hover and pressed variants.
QString windowButtonStyle(const QString &picture)
{
    const QString base = QStringLiteral(":/images/base/%1_").arg(picture);
    return QStringLiteral("QToolButton{border-image:url(%1normal.png);width:26px;height:26px;}"
                          "QToolButton:hover{border-image:url(%1hover.png);}"
                          "QToolButton:pressed{border-image:url(%1pressed.png);}")
        .arg(base);
}

// The folder part as the local-edit table stores it.
QString folderOf(const QString &localPath)
{
    // "/d/a/b.txt" gives "/d/a". The result is the key for getTasksByFileDir(), so it carries no
    // trailing slash.
    return localPath.left(localPath.lastIndexOf(QLatin1Char('/')));
}

} // namespace

FilePreviewDialog::FilePreviewDialog(tag_SELECTEDITEM item, const int &kind, QWidget *parent)
    : BaseDialog(parent, true)
    , ui(std::make_unique<FilePreviewWidget>())
    , _urlClient(std::make_unique<GetFilePreviewUrl>(item, kind))
    , _item(item)
    , _kind(kind)
    , _retryTimer(new QTimer(this))
    , _retryInterval(kRetryIntervalMs)
{
    setAttribute(Qt::WA_TranslucentBackground, false);
    ui->setupUi(addFormHolder());
    setMaximizeButtonVisible(true);
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));

    // Pages may only come from the configured server.
    const QString serverHost = gAppServerHost();
    // Either browser may be null, hence the test here and at the later uses.
    for (BrowserHost *browser : {ui->_axWidget, ui->_webView}) {
        if (browser)
            browser->setAllowedHost(serverHost);
    }
    if (ui->_webView)
        ui->_webView->navigate(QUrl(QStringLiteral("about:blank")));

    resize(900, 580);
    setTitle(fontMetrics().elidedText(_item.name, Qt::ElideMiddle, 750));
    if (const QScreen *shown = screen()) {
        const QRect available = shown->availableGeometry();
        // On an available area 1920 wide starting at 0 the left edge is (1920 - 900) / 2 = 510.
        // The rectangle is just remembered here; resizeDlg() applies it when it leaves the
        // maximised size.
        _normalGeometry = QRect(available.x() + (available.width() - 900) / 2,
                                available.y() + (available.height() - 580) / 2, 900, 580);
    }
    // A window of its own, beside the main window rather than over it.
    QWidget::setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowModality(Qt::NonModal);
    // Lets eventFilter() see double clicks and moves on the title bar.
    _titleBar->installEventFilter(this);
    // Frameless, so resized by its border through the window system.
    _resizer = new FramelessResizer(this, [this] { return isMaximised(); });

    // Single shot, so each empty reply has to start the next wait itself.
    _retryTimer->setSingleShot(true);
    connect(_retryTimer, &QTimer::timeout, this, &FilePreviewDialog::loadFileDelay);
    connect(_urlClient.get(), &GetFilePreviewUrl::finished, this, &FilePreviewDialog::loadFileContents);
    connect(_urlClient.get(), &GetFilePreviewUrl::failed, this, [this] { previewFailed(); });
    connect(_titleBar->ui->maximizeButton, &QToolButton::clicked, this, &FilePreviewDialog::resizeDlg);
    connect(_titleBar->ui->closeButton, &QToolButton::clicked, this, &FilePreviewDialog::deletePreviewFile);
    if (ui->_webView)
        connect(ui->_webView, &BrowserHost::loadFinished, this, &FilePreviewDialog::loadFinishedSlot);
    connect(ui->_rotateBtn, &QPushButton::clicked, this, &FilePreviewDialog::rotateBtnClicked);
    connect(ui->_fileEditBtn, &QPushButton::clicked, this, &FilePreviewDialog::toggleOpen);
    connect(ui->_openMethodBtn, &QPushButton::clicked, this, &FilePreviewDialog::toggleOpenMethod);

    hideButtonsOfKind();
    if (isImageName(_item.name)) {
        ui->_image_label->setAlignment(Qt::AlignCenter);
        // Rotation works on a still pixmap, which a playing animation does not offer.
        if (isGifName(_item.name))
            ui->_rotateBtn->hide();
    } else {
        ui->_rotateBtn->hide();
        // Sent last, when finished and failed are already connected. A picture sends no request
        // and waits for setPreviewPath().
        _urlClient->requestPreviewUrl();
    }
}

FilePreviewDialog::~FilePreviewDialog()
{
    // Also covers a window that is destroyed without having received a close event.
    if (ui->_axWidget)
        ui->_axWidget->clear();
}

bool FilePreviewDialog::isImageName(const QString &name)
{
    return imageExtensions().contains(extensionOf(name), Qt::CaseInsensitive);
}

bool FilePreviewDialog::isGifName(const QString &name)
{
    // Case matters here, unlike in isImageName(): "A.GIF" counts as a picture but is shown as a
    // still image.
    return extensionOf(name) == QLatin1String("gif");
}

void FilePreviewDialog::setRetryInterval(int milliseconds)
{
    _retryInterval = milliseconds;
}

void FilePreviewDialog::hideButtonsOfKind()
{
    if (_kind == 2 || _kind == 4) {
        ui->_openMethodBtn->hide();
        ui->_fileEditBtn->hide();
    } else if (_kind == 3) {
        ui->_fileEditBtn->hide();
    }
}

void FilePreviewDialog::setPreviewPath(QString path)
{
    _previewPath = path;
    const QWidget *blank = ui->_webView ? static_cast<QWidget *>(ui->_webView) : ui->page_3;
    // The hint is placed 50 pixels left of the centre of the blank page. loadImage() runs straight
    // after and hides it again.
    showLoading(blank->rect().center() - QPoint(50, 0));
    loadImage();
}

void FilePreviewDialog::loadImage()
{
    ui->_stackedWidget->setCurrentIndex(ImagePage);
    // Decided by the extension of the local path, so the caller's copy must keep "gif" for the
    // animation to play.
    if (isGifName(_previewPath)) {
        // On a repeated load the old animation must go before its folder is replaced, because it
        // reads the file inside.
        _movie.reset();
        // The animation plays a copy under the item's name, removed with its folder on close.
        _movieDir = std::make_unique<QTemporaryDir>();
        _movieCopyPath = gAppJoinName(_movieDir->path(), _item.name);
        // On failure no animation is created, but the loading hint is still hidden below.
        if (!_movieDir->isValid() || _movieCopyPath.isEmpty() || !QFile::copy(_previewPath, _movieCopyPath)) {
            qWarning() << "the animation" << _previewPath << "could not be copied to play it";
            _movieCopyPath.clear();
        } else {
            // The label does not take ownership of the movie, so _movie has to keep it alive while
            // it plays.
            _movie = std::make_unique<QMovie>(_movieCopyPath);
            ui->_image_label->setMovie(_movie.get());
            _movie->start();
        }
    } else {
        // The content says what the picture is, whatever its name ends with.
        QImageReader reader(_previewPath);
        reader.setDecideFormatFromContent(true);
        const QImage image = reader.read();
        if (image.isNull())
            qWarning() << "the picture" << _previewPath << "could not be read:" << reader.errorString();
        // An unreadable file gives a null pixmap: the label stays empty and rotateBtnClicked()
        // does nothing.
        _currentImage = QPixmap::fromImage(image);
        ui->_image_label->setPixmap(_currentImage);
    }
    hideLoading();
}

void FilePreviewDialog::rotateBtnClicked()
{
    const QPixmap shown = ui->_image_label->pixmap(Qt::ReturnByValue);
    if (shown.isNull())
        return;
    // Turns the picture as it is shown now, so clicks add up: 800 x 600 becomes 600 x 800, then
    // 800 x 600 upside down. The result is kept in _currentImage for resizeDlg(); the file on disk
    // is not touched.
    _currentImage = shown.transformed(QTransform().rotate(90), Qt::SmoothTransformation);
    ui->_image_label->setPixmap(_currentImage);
}

// Judged by geometry, not by window state, because resizeDlg() fills the available area itself
// instead of using the system's maximise.
bool FilePreviewDialog::isMaximised() const
{
    const QScreen *shown = screen();
    return shown && geometry() == shown->availableGeometry();
}

void FilePreviewDialog::resizeDlg()
{
    const QScreen *shown = screen();
    if (!shown)
        return;
    if (isMaximised()) {
        // _normalGeometry is kept up to date by event() during border resizing and by
        // eventFilter() during title bar moves.
        move(_normalGeometry.topLeft());
        resize(_normalGeometry.size());
        _titleBar->ui->maximizeButton->setStyleSheet(windowButtonStyle(QStringLiteral("icon_max")));
    } else {
        const QRect available = shown->availableGeometry();
        move(available.topLeft());
        resize(available.size());
        _titleBar->ui->maximizeButton->setStyleSheet(windowButtonStyle(QStringLiteral("icon_restore")));
    }
    // Skipped while an animation plays, because setting a pixmap would take the movie off the
    // label.
    if (ui->_stackedWidget->currentIndex() == ImagePage && !_movie)
        ui->_image_label->setPixmap(_currentImage);
}

void FilePreviewDialog::loadFinishedSlot(bool)
{
    // The result is ignored, so the hint also goes away when a page failed to load.
    hideLoading();
}

void FilePreviewDialog::loadFileDelay()
{
    if (!_closing)
        _urlClient->requestPreviewUrl();
}

void FilePreviewDialog::loadFileContents(tag_SELECTEDITEM item, QString url)
{
    if (_closing)
        return;
    if (url.isEmpty()) {
        // The server makes the preview in the background: asked again for a minute at most.
        ui->_stackedWidget->setCurrentIndex(ServerPage);
        // Counted before comparing: empty replies 1 to 12 each start another wait, and the 13th
        // gives up.
        if (++_emptyReplies > kRetriesWithoutAddress) {
            qWarning() << "the server had no preview of" << _item.id << "after a minute";
            emit filePreviewFinished(false, _item);
            return;
        }
        _retryTimer->start(_retryInterval);
        return;
    }
    // A refused address and a missing browser end the same way, so the caller can fall back to
    // opening the file differently.
    if (!gAppIsAllowedPreviewUrl(QUrl(url), gAppServerHost()) || !ui->_axWidget) {
        qWarning() << "the preview address of" << _item.id << "is not loaded:" << url;
        previewFailed();
        return;
    }
    emit filePreviewFinished(true, item);
    ui->_stackedWidget->setCurrentIndex(ServerPage);
    ui->_axWidget->navigate(QUrl(url));
}

void FilePreviewDialog::previewFailed()
{
    // A failure that arrives after closing is dropped, so the caller does not open a file the user
    // has dismissed.
    if (!_closing)
        emit filePreviewFinished(false, _item);
}

void FilePreviewDialog::deletePreviewFile()
{
    // The movie is released before its temporary folder, since it reads the copy stored there.
    _movie.reset();
    _movieDir.reset();
    _movieCopyPath.clear();
    // toggleOpen() clears the flag, so a file handed to another program survives the closing of
    // this window.
    if (_deletePreviewFileOnClose && !_previewPath.isEmpty())
        gAppRemoveLocalPath(_previewPath, QString());
}

void FilePreviewDialog::toggleOpenMethod()
{
    // doOpenFile() compares this marker with the item's id to choose between asking for a program
    // and opening normally. It is set first because toggleOpen() may lead there by several routes.
    _openWithMarker = _item.id;
    toggleOpen();
}

void FilePreviewDialog::toggleOpen()
{
    _deletePreviewFileOnClose = false;
    // The name comes from the server: it may only name a file in the item's folder.
    const QString localPath = gAppJoinName(_item.localDir, _item.name);
    if (localPath.isEmpty()) {
        qWarning() << "the name" << _item.name << "cannot be a local file name: nothing opened";
        return;
    }
    if (isImageName(_item.name)) {
        // A picture is taken to be at this path already, so it goes through the handler of
        // finished downloads without one. The task carries the item's own id and the state Done,
        // and so passes the checks there.
        fileDownloadFinished(localCopyTask(localPath));
        return;
    }
    UserDatabase database;
    const bool exists = QFileInfo::exists(localPath);
    bool recordedCopy = false;
    if (exists) {
        // Without a record this yields a default task with an empty path, which the tests below
        // read as "not recorded".
        const FileTransferTask record = database.getTasksByFileDir(folderOf(localPath)).value(localPath);
        const QString checksum = QString::fromLatin1(gAppFileChecksum(localPath));
        // If the record holds checksum "ab" and the file now gives "cd", the file was changed
        // since it was recorded.
        if (!record.path.isEmpty() && checksum != record.file_checksum) {
            // Saved edits the online-edit handler has not uploaded yet: a download would
            // replace them, so the copy is opened as it is.
            qInfo() << "the local copy" << localPath << "holds edits not uploaded yet: opened as it is";
            openAfterAWhile(localPath);
            return;
        }
        recordedCopy = !record.path.isEmpty();
        _item.checksum = checksum;
    }
    if (exists && database.fileExistInEditDir(localPath, int(_item.version), _item.checksum)) {
        // Opened as its finished download would be, with the checksum just read.
        stopWaitingForDownload();
        recordAndOpen(localCopyTask(localPath), _item.checksum);
        return;
    }
    // A recorded copy of an older version, unchanged since: the new version takes its place
    // (the queue never writes over a file, it would pick another name).
    if (recordedCopy && !QFile::remove(localPath))
        qWarning() << "the older copy" << localPath << "could not be removed";
    // An existing file without a record is left in place. The download may then land under another
    // name, which is why the finished task's path is opened rather than localPath.
    downloadForOpening(localPath);
}

// file_checksum is left unset; recordAndOpen() fills it in.
FileTransferTask FilePreviewDialog::localCopyTask(const QString &localPath) const
{
    FileTransferTask task;
    task.path = localPath;
    task.rid = _item.id;
    task.prid = _item.folderId;
    task.cid = _item.circleId;
    task.modified = gAppWriteTime(QFileInfo(localPath));
    task.file_revision = int(_item.version);
    task.state = FileTransferTask::Done;
    return task;
}

void FilePreviewDialog::downloadForOpening(const QString &localPath)
{
    SessionServices *session = SessionServices::installed();
    FileTransferTaskQueue *queue = session ? session->transferTaskQueue() : nullptr;
    if (!queue) {
        qWarning() << "no transfer queue: the file" << localPath << "cannot be downloaded to open it";
        return;
    }
    QDir().mkpath(_item.localDir);
    // Connected before the download is queued. The unique connection keeps a second click from
    // opening the file twice when one download finishes.
    connect(queue, &FileTransferTaskQueue::downloadFinish, this, &FilePreviewDialog::fileDownloadFinished,
            Qt::UniqueConnection);
    const bool ownDiskTarget = _item.circleId == QLatin1String("-1") || _kind == 3;
    queue->downloadFileFromCircle(_item.id, _item.circleId, _item.name, _item.size, _item.localDir, false,
                                  ownDiskTarget, int(_item.version));
    queue->emitShowTrayToolTip(QStringLiteral("正在下载 %1").arg(_item.name));
}

void FilePreviewDialog::fileDownloadFinished(FileTransferTask task)
{
    // The queue reports every download; the others are not this window's.
    if (task.rid != _item.id)
        return;
    stopWaitingForDownload();
    // After a failure nothing is opened and the window no longer listens; another click connects
    // again.
    if (task.state == FileTransferTask::Failed)
        return;
    recordAndOpen(task, QString::fromLatin1(gAppFileChecksum(task.path)));
}

// May be called when nothing is connected, as for pictures; the disconnect then has no effect.
void FilePreviewDialog::stopWaitingForDownload()
{
    if (SessionServices *session = SessionServices::installed()) {
        if (FileTransferTaskQueue *queue = session->transferTaskQueue())
            disconnect(queue, &FileTransferTaskQueue::downloadFinish, this, &FilePreviewDialog::fileDownloadFinished);
    }
}

void FilePreviewDialog::recordAndOpen(FileTransferTask task, const QString &checksum)
{
    task.prid = _item.folderId;
    task.file_checksum = checksum;
    // Written before the file is opened, so that toggleOpen() can later tell the user's edits from
    // the recorded state by checksum.
    UserDatabase().insertFileEditLog(task);
    openAfterAWhile(task.path);
}

void FilePreviewDialog::openAfterAWhile(const QString &path)
{
    // Kept in a member because the timer's slot takes no argument. The timer is bound to this
    // window, so destroying the window cancels the opening.
    _openedFilePath = path;
    QTimer::singleShot(kOpenDelayMs, this, &FilePreviewDialog::doOpenFile);
}

void FilePreviewDialog::doOpenFile()
{
    // Both ask before they open a file that could run commands.
    if (_openWithMarker == _item.id) {
        // Cleared before the call, so the next plain open does not ask for a program again.
        _openWithMarker.clear();
        DesktopOpener::openWith(_openedFilePath, this);
        return;
    }
    DesktopOpener::openOrChoose(_openedFilePath, this);
}

bool FilePreviewDialog::event(QEvent *event)
{
    const bool handled = BaseDialog::event(event);
    // borderDrag() separates the user's resizing from the resize() calls in resizeDlg(), which
    // must not overwrite the size to restore.
    if (event->type() == QEvent::Resize && _resizer->borderDrag() && !isMaximised()) {
        // Resized by its border: restore comes back to this size.
        _normalGeometry.setSize(size());
        update();
    } else if (event->type() == QEvent::Close) {
        // Replies that arrive from now on, and a retry already under way, change nothing.
        _closing = true;
        _retryTimer->stop();
        for (BrowserHost *browser : {ui->_axWidget, ui->_webView}) {
            if (browser)
                browser->clear();
        }
    }
    return handled;
}

bool FilePreviewDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _titleBar) {
        if (event->type() == QEvent::MouseButtonDblClick
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            resizeDlg();
        } else if (event->type() == QEvent::MouseMove && !isMaximised()) {
            // Remembers the position while the window is dragged. When maximised this is skipped,
            // or restore would come back to the full screen area.
            _normalGeometry = geometry();
        }
    }
    return BaseDialog::eventFilter(watched, event);
}

void FilePreviewDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QColor(QStringLiteral("#27609d")));
    // One pixel smaller each way, because a one-pixel outline is drawn just outside the
    // rectangle's size: at 900 x 580 the right edge falls on column 899, the last visible one.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}
