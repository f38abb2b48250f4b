#include "IMOpenDirButton.h"

IMOpenDirButton::IMOpenDirButton(const QStringList &info, const QString &path, QWidget *parent)
    : QPushButton(parent), _path(path), _info(info)
{
}
IMOpenDirButton::~IMOpenDirButton() = default;
void IMOpenDirButton::setDownloadDir(const QString &dir) { _downloadDir = dir; }
void IMOpenDirButton::openFileDir() {}
void IMOpenDirButton::fileDownloadFinished(const FileTransferTask &) {}
