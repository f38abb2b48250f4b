// The writing half of SessionModel: sending, resending and copying attachments.
#include "SessionModel.h"

#include "HTTPRequest.h"

// Skeleton: sending is being written.

void SessionModel::sendMessage(const QString &, const QVariantList &, const QVariantList &, bool, int) {}
int SessionModel::resend(const QString &) { return -1; }
void SessionModel::saveFileToCloudDisk(const QString &, const int &, bool, const QString &) {}
void SessionModel::startWrite(int, const QString &, const QVariantMap &, const QString &) {}
void SessionModel::handleSendReply(const QVariantMap &) {}
void SessionModel::handleResendReply(const QVariantMap &) {}
void SessionModel::handleWriteFailure(const RequestInfo &, const HTTPErrorSP &) {}
void SessionModel::startCopy(const CopyAsk &) {}
void SessionModel::finishWrite(const HTTPRequestSP &) {}
