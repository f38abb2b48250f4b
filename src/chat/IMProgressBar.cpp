#include "IMProgressBar.h"

IMProgressBar::IMProgressBar(const QStringList &info, QWidget *parent) : QProgressBar(parent), _info(info) {}
IMProgressBar::~IMProgressBar() = default;
void IMProgressBar::fileTransferring(const FileTransferTask &) {}
