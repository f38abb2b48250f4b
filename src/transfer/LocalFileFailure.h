#pragma once

#include <QFileDevice>
#include <QString>

// What a transfer's row says when the local file itself fails it (opened, read, written,
// positioned): the cause in the user's words, from the system's error number where it names
// one (errno right after the failing call), else from Qt's kind of error. The system's own
// text goes to the log only.
QString gAppLocalFileFailureText(QFileDevice::FileError error, int systemError = 0);
