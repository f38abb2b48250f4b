#pragma once

#include "BaseDialog.h"
#include "FileTransferTask.h"
#include "SelectedItem.h"

#include <QPixmap>
#include <QRect>

#include <memory>

class FilePreviewWidget;
class FramelessResizer;
class GetFilePreviewUrl;
class QMovie;
class QTemporaryDir;
class QTimer;

// One cloud file in a window of its own. A picture is shown from the local copy its caller
// downloaded (setPreviewPath): a still image that can be rotated, or a GIF animation. Any
// other file is shown by the server's preview page in the web view, once the server has an
// address for it. From either, "编辑" and "打开方式" open the file locally: through the
// local copy the online-edit handler watches (downloaded when it is missing or outdated,
// kept as it is while it holds edits not uploaded yet).
//
// kind: 0 own disk, 1 circle disk, 2 own or received shares, 3 the shared-with-me feed,
// 4 a chat attachment; it picks the buttons shown and the preview address's type.
class FilePreviewDialog : public BaseDialog
{
    Q_OBJECT
public:
    FilePreviewDialog(tag_SELECTEDITEM item, const int &kind, QWidget *parent = nullptr);
    ~FilePreviewDialog() override;

    // The local copy of a picture to show.
    void setPreviewPath(QString path);

    // A picture: the name's extension (the whole name without a dot) is one of the image
    // types, whatever its case. A GIF (animated) only when it is exactly "gif".
    static bool isImageName(const QString &name);
    static bool isGifName(const QString &name);

    // How long an empty preview address waits before it is asked again (5000 ms); the number
    // of tries stays the same, so the whole wait shrinks with it.
    void setRetryInterval(int milliseconds);
    FilePreviewWidget *form() const { return ui.get(); }

signals:
    // ok: the preview page is about to load. false: no preview will come (the request
    // failed, the address was refused, or the server had none for a minute); the caller
    // then opens the file another way.
    void filePreviewFinished(bool ok, tag_SELECTEDITEM item);

public slots:
    void resizeDlg();
    void rotateBtnClicked();
    void loadFinishedSlot(bool ok);
    void loadFileDelay();
    void loadFileContents(tag_SELECTEDITEM item, QString url);
    void loadImage();
    void deletePreviewFile();
    void toggleOpen();
    void toggleOpenMethod();
    void fileDownloadFinished(FileTransferTask task);
    void doOpenFile();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void previewFailed();
    void hideButtonsOfKind();
    bool isMaximised() const;
    // The task of a local copy that is already there, as a finished download reports it.
    FileTransferTask localCopyTask(const QString &localPath) const;
    // Stops listening for the queue's finished downloads (this window's one has come).
    void stopWaitingForDownload();
    // Writes the local copy to the local-edit table (with the file's checksum) and opens it.
    void recordAndOpen(FileTransferTask task, const QString &checksum);
    void openAfterAWhile(const QString &path);
    void downloadForOpening(const QString &localPath);

    std::unique_ptr<FilePreviewWidget> ui;
    std::unique_ptr<GetFilePreviewUrl> _urlClient;
    tag_SELECTEDITEM _item;
    QString _previewPath;
    std::unique_ptr<QTemporaryDir> _movieDir; // holds the GIF's copy; removed with it
    QString _movieCopyPath;
    int _kind;
    QPixmap _currentImage;
    bool _closing = false;
    bool _deletePreviewFileOnClose = true;
    std::unique_ptr<QMovie> _movie;
    FramelessResizer *_resizer;
    QRect _normalGeometry;
    QString _openWithMarker;
    QString _openedFilePath;
    QTimer *_retryTimer;
    int _retryInterval;
    int _emptyReplies = 0;
};
