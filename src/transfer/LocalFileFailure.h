#pragma once

#include <QFileDevice>
#include <QString>

// What a transfer's row says when the local file itself fails it (opened, read, written,
// positioned): the cause in the user's words. The system's own text goes to the log only.
QString gAppLocalFileFailureText(QFileDevice::FileError error);
