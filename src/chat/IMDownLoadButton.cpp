#include "IMDownLoadButton.h"

IMDownLoadButton::IMDownLoadButton(const QStringList &info, IMProgressBar *progressBar, IMOpenDirButton *openDirButton,
                                   QWidget *parent)
    : QPushButton(parent), _info(info), _progressBar(progressBar), _openDirButton(openDirButton)
{
}
IMDownLoadButton::~IMDownLoadButton() = default;
void IMDownLoadButton::downLoadItem() {}
void IMDownLoadButton::fileDownloadFinished(const FileTransferTask &) {}
void IMDownLoadButton::fileRevisionModelDidFinishLoad(AbstractHTTPRequestItemModelWP) {}
void IMDownLoadButton::fileRevisionModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP) {}
void IMDownLoadButton::anyFailed(const HTTPErrorSP &) {}
void IMDownLoadButton::createDirFinished(const QString &) {}
void IMDownLoadButton::cancelFolderDownload() {}
DirsAndFilesTransferDown *IMDownLoadButton::dirsDownloader() { return nullptr; }
