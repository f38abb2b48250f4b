#include "SessionModel.h"

#include "HTTPRequest.h"
#include "HTTPRequestDelegate.h"

// Skeleton: the pages are being written.

SessionModel::SessionModel(QObject *parent)
    : AbstractHTTPRequestTableModel(parent), _writeDelegate(std::make_unique<HTTPRequestDelegate>())
{
}

SessionModel::~SessionModel() = default;

int SessionModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : _rows.size();
}

int SessionModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant SessionModel::data(const QModelIndex &, int) const
{
    return QVariant();
}

void SessionModel::setSessionInfo(const QVariant &info) { _sessionInfo = info; }
void SessionModel::setSessionMap(const QVariantMap &map) { _sessionMap = map; }
QVariantMap SessionModel::sessionMap() const { return _sessionMap; }
void SessionModel::setResetOnNextLoad(bool reset) { _resetOnNextLoad = reset; }
void SessionModel::loadMessages(const QString &, int, bool, bool, int) {}
void SessionModel::reloadLatestMessages(const QString &, int, bool, int, bool) {}
QVariant SessionModel::rowAt(int row) const { return _rows.value(row); }
void SessionModel::clear() {}
void SessionModel::refreshRows() {}
bool SessionModel::hasNextPage() const { return _hasNextPage; }
bool SessionModel::isDiscussion() const { return _isDiscussion; }
int SessionModel::sessionType() const { return _sessionType; }
bool SessionModel::isBusy() const { return isLoading() || !_writeRequests.isEmpty(); }

void SessionModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    AbstractHTTPRequestTableModel::requestDidFinishLoad(request);
}

void SessionModel::requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    AbstractHTTPRequestTableModel::requestDidFailLoad(request, error);
}

void SessionModel::requestDidCancelLoad(const HTTPRequestSP &request)
{
    AbstractHTTPRequestTableModel::requestDidCancelLoad(request);
}

SessionModel::RequestInfo SessionModel::infoOf(const HTTPRequestSP &)
{
    return RequestInfo();
}

bool SessionModel::isWriteTag(int tag)
{
    return tag == Send || tag == Resend || tag == Copy;
}

void SessionModel::startPage(int, const QString &, const QString &) {}
void SessionModel::startPending() {}
bool SessionModel::buildRows() { return false; }
void SessionModel::appendAtBottom(const QVariantMap &) {}
void SessionModel::handleFirstPage(const QVariantMap &) {}
void SessionModel::handleOlderPage(const QVariantMap &) {}
void SessionModel::handleNewestPage(const QVariantMap &) {}
