#include "IMUpdateButton.h"

IMUpdateButton::IMUpdateButton(const QStringList &info, QLabel *sizeLabel, IMProgressBar *progressBar, QWidget *parent)
    : QPushButton(parent), _info(info), _sizeLabel(sizeLabel), _progressBar(progressBar)
{
}
IMUpdateButton::~IMUpdateButton() = default;
void IMUpdateButton::updateToCloudDisk() {}
void IMUpdateButton::fileUploadFinished(const FileTransferTask &) {}
void IMUpdateButton::fileRevisionModelDidFinishLoad(AbstractHTTPRequestItemModelWP) {}
void IMUpdateButton::fileRevisionModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP) {}
void IMUpdateButton::cancelUpload() {}
