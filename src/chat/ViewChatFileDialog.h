#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseDialog.h"
#include "FileTransferTask.h"

#include <QHash>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <memory>

class DirsAndFilesTransferDown;
class FileRevisionModel;
class QLabel;
class ViewChatFileModel;

namespace Ui {
class ViewChatFileWidget;
}

// The browser of a folder that arrived as a chat attachment: one level at a time with a
// breadcrumb and a back button; a click on a sub-folder opens it, on a document or a picture
// asks for its preview; "另存为" saves a file or a sub-folder into a local folder of the user's
// choice and reports the outcome once.
class ViewChatFileDialog : public BaseDialog
{
    Q_OBJECT
public:
    // descriptor: the attachment's nine fields (ChatAttachmentInfo.h); messageRecord: the
    // attachment's record in its message (its "is_from_group" is read).
    ViewChatFileDialog(QStringList descriptor, const QVariantMap &messageRecord, QWidget *parent = nullptr);
    ~ViewChatFileDialog() override;

signals:
    // A file of the folder to preview; noCircle: the attachment lies on no circle disk.
    void previewFile(const QString &fileId, const QString &name, qint64 size, bool noCircle);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

protected slots:
    void changeCursorSlot(bool pointingHand);
    void backToParentFolder();
    void jumpToItemFolder(int position);
    void resourceModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void resourceModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);
    void resourceListViewActivated(const QModelIndex &index);
    void downLoadTo(const QModelIndex &index);
    void fileDownloadFinished(const FileTransferTask &task);
    void fileStateChanged(const FileTransferTask &task);
    void fileRevisionModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void fileRevisionModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);

private:
    // The save-as under way: the clicked item as it was when clicked (the list may show another
    // folder by the time the version list arrives) and, for a folder, its tasks that ended.
    struct SaveAs
    {
        QString id;
        QString localName; // a file's name with its extension, as the sender gave it
        qint64 size = 0;
        bool isFolder = false;
        QString pid;               // the folder download's tag, from its first reported task
        QHash<QString, int> ended; // task id -> final state
    };

    QString field(int index) const { return _descriptor.value(index); }
    void loadCurrentFolder();
    void showListing();
    void previewRow(const QModelIndex &index);
    bool startFileDownload();
    void folderTaskEnded(const FileTransferTask &task);
    // Shows the one outcome of the save-as under way and forgets it.
    void reportSaveAs(bool succeeded);
    void folderDownloadFailed();

    std::unique_ptr<Ui::ViewChatFileWidget> _ui;
    QLabel *_emptyLabel;
    ViewChatFileModel *_model;
    QStringList _pathIds;
    QStringList _pathNames;
    const QStringList _descriptor;
    QString _downloadFolder;
    SaveAs _saveAs;
    DirsAndFilesTransferDown *_downloader = nullptr;
    QPointer<FileRevisionModel> _versionModel;
};
