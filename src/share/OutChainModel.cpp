#include "OutChainModel.h"

#include "APPJSONResponseHandler.h"
#include "BaseRestClient.h"
#include "ChainCode.h"
#include "GetOutChainDetail.h"
#include "HTTPMethods.h"
#include "HTTPRequest.h"
#include "HTTPRequestDelegate.h"
#include "HTTPRequestQueue.h"
#include "HTTPUserInfo.h"
#include "JSONResponseHandler.h"

#include <QDebug>
#include <QSet>

namespace {

const QString kRemoteId = QStringLiteral("remote_id");
const QString kTag = QStringLiteral("tag");
const QString kId = QStringLiteral("id");
const QString kCode = QStringLiteral("code");

// A page request carries its tag as a number text; a write carries a map with the link and code.
int tagOf(const HTTPRequestSP &request)
{
    if (!request || !request->userInfo)
        return -1;
    const QVariant info = request->userInfo->info();
    if (info.type() == QVariant::Map)
        return info.toMap().value(kTag).toInt();
    bool ok = false;
    const int tag = info.toInt(&ok);
    return ok ? tag : -1;
}

QVariantMap writeInfo(const HTTPRequestSP &request)
{
    return request && request->userInfo ? request->userInfo->info().toMap() : QVariantMap();
}

QStringList linkIdsOf(const QVariantList &links)
{
    QStringList ids;
    for (const QVariant &link : links)
        ids.append(link.toMap().value(kRemoteId).toString());
    return ids;
}

} // namespace

OutChainModel::OutChainModel(QObject *parent)
    : AbstractHTTPRequestListModel(parent), _writeDelegate(std::make_unique<HTTPRequestDelegate>())
{
    // Writes report on a delegate of their own: the base follows one request per delegate and
    // would silently cancel a page (or the previous write) whenever a write started beside it.
    connect(_writeDelegate.get(), &HTTPRequestDelegate::requestDidFinishLoad, this, &OutChainModel::writeDidFinish);
    connect(_writeDelegate.get(), &HTTPRequestDelegate::requestDidFailLoad, this, &OutChainModel::writeDidFail);
    connect(_writeDelegate.get(), &HTTPRequestDelegate::requestDidCancelLoad, this, &OutChainModel::writeDidCancel);
}

OutChainModel::~OutChainModel()
{
    _writeDelegate->disconnect(this);
    if (HTTPRequestQueue *queue = HTTPRequestQueue::existingInstance())
        queue->cancelRequestsOfDelegate(_writeDelegate.get());
    if (_detailFetch)
        delete _detailFetch.data();
}

int OutChainModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid())
        return 0;
    return _links.size() + (_hasNextPage ? 1 : 0);
}

int OutChainModel::columnCount(const QModelIndex &) const
{
    return 1;
}

QVariant OutChainModel::data(const QModelIndex &, int) const
{
    // The view builds a widget per row from rows() and currentDetail().
    return QVariant();
}

bool OutChainModel::isLinkRow(int row) const
{
    return row >= 0 && row < _links.size();
}

QString OutChainModel::linkIdAt(int row) const
{
    return isLinkRow(row) ? _links.at(row).toMap().value(kRemoteId).toString() : QString();
}

bool OutChainModel::isBusy() const
{
    return isLoading() || _writesInFlight > 0 || _codesInFlight > 0;
}

void OutChainModel::setCurrentRow(int row)
{
    _currentRow = row;
}

void OutChainModel::reload(int cachePolicy, bool append)
{
    _currentRow = -1;
    loadPage(cachePolicy, append, qMax(10, _links.size()));
}

void OutChainModel::loadPage(int cachePolicy, bool append, int pageSize)
{
    if (pageSize <= 0) {
        resetToEmptyPage();
        return;
    }
    if (isBusy()) {
        qInfo() << "a page or a write of the external links is running; page request dropped";
        return;
    }
    startPage(cachePolicy, append, pageSize);
}

void OutChainModel::startPage(int cachePolicy, bool append, int pageSize, bool sameLinksExpected)
{
    _sameLinksExpected = sameLinksExpected;
    AbstractHTTPRequestItemModel::load(append);
    const bool appending = append && rowCount() > 1;
    const QString orderId = appending ? _orderId : QStringLiteral("-1");
    const int tag = appending ? PageAppend : PageReplace;
    const QString path = QStringLiteral("/pda/%1/out_chain/list?order_id=%2&page_size=%3")
                             .arg(BaseRestClient::userKey(), orderId, QString::number(pageSize));
    auto *request = new HTTPRequest(path, delegate());
    request->setMethod(gHTTPMethodGet);
    request->setCachePolicy(cachePolicy);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    request->userInfo = HTTPUserInfo::create(QString::number(tag));
    request->start();
}

void OutChainModel::resetToEmptyPage()
{
    beginResetModel();
    _links.clear();
    _hasNextPage = false; // else a lone "more" row would remain
    _currentRow = -1;
    _currentDetail.clear();
    endResetModel();
    emit clearSelections();
}

void OutChainModel::refreshRows()
{
    announceRows(true);
}

void OutChainModel::redrawRows()
{
    announceRows(false);
}

void OutChainModel::announceRows(bool selectionCleared)
{
    beginResetModel();
    endResetModel();
    // Qt clears the view's selection on a reset without a word; say so when the rows are others,
    // so that no later extend, delete or new code acts on rows of the list before.
    if (selectionCleared)
        emit clearSelections();
    const int count = rowCount();
    if (count > 0) {
        beginInsertRows(QModelIndex(), 0, count - 1);
        endInsertRows();
    }
}

void OutChainModel::requestDidFinishLoad(const HTTPRequestSP &request)
{
    auto *handler = qobject_cast<JSONResponseHandler *>(request->responseHandler.data());
    const int tag = tagOf(request);
    // A cache answer comes without a start, so no request is followed then.
    const bool followed = !currentRequest() || request == currentRequest();
    if (handler && (tag == PageReplace || tag == PageAppend) && followed) {
        const QVariantMap reply = handler->json().toMap();
        const QVariantList list = reply.value(QStringLiteral("chain_list")).toList();
        // An empty first page keeps what is shown: the rows stay until a reply brings others.
        if (!list.isEmpty() || tag == PageAppend) {
            // A next page leaves the links above it where they were, and a first page after
            // extensions may bring the same links with new dates: what is selected stays.
            const bool sameLinks =
                tag == PageAppend || (_sameLinksExpected && linkIdsOf(list) == linkIdsOf(_links));
            _hasNextPage = reply.value(QStringLiteral("has_next_page")).toBool();
            if (tag == PageReplace)
                _links = list;
            else
                _links += list;
            if (!_links.isEmpty())
                _orderId = _links.last().toMap().value(QStringLiteral("order_id")).toString();
            if (sameLinks) {
                redrawRows();
            } else {
                // Other links: none of them is open, whatever row the open one had.
                _currentRow = -1;
                _currentDetail.clear();
                refreshRows();
            }
        }
    }
    if (tag == PageReplace || tag == PageAppend)
        _sameLinksExpected = false;
    AbstractHTTPRequestListModel::requestDidFinishLoad(request);
}

void OutChainModel::loadDetail(const QModelIndex &index)
{
    if (!index.isValid() || !isLinkRow(index.row()))
        return;
    _currentRow = index.row();
    // The row shows collapsed until its own details arrive: never the previous link's.
    _currentDetail.clear();
    redrawRows();
    if (_detailFetch)
        _detailFetch->deleteLater(); // its request dies with it
    _detailFetch = new GetOutChainDetail(linkIdAt(_currentRow));
    connect(_detailFetch.data(), &GetOutChainDetail::getDetailFinished, this, &OutChainModel::updateOutChain);
    connect(_detailFetch.data(), &GetOutChainDetail::getDetailFailed, _detailFetch.data(), &QObject::deleteLater);
    _detailFetch->getDetail();
}

void OutChainModel::updateOutChain(const QVariant &chainInfo)
{
    QObject *fetcher = sender();
    if (fetcher)
        fetcher->deleteLater();
    if (fetcher && fetcher != _detailFetch.data())
        return;
    const QVariantMap detail = chainInfo.toMap();
    if (!isLinkRow(_currentRow) || detail.value(kRemoteId).toString() != linkIdAt(_currentRow)) {
        qInfo() << "details of link" << detail.value(kRemoteId).toString() << "arrived for another row; dropped";
        return;
    }
    _currentDetail = detail;
    redrawRows();
}

void OutChainModel::changeChainCode()
{
    const QString linkId = linkIdAt(_currentRow);
    if (linkId.isEmpty() || _currentDetail.value(kRemoteId).toString() != linkId) {
        qInfo() << "no open link with its details; new code not asked for";
        return;
    }
    sendNewCode(linkId);
}

void OutChainModel::changeChainCode(const QModelIndex &index)
{
    // A link selected without opening it has no details to patch: the code is still sent, and
    // shown when the link's details are open.
    const QString linkId = linkIdAt(index.row());
    if (linkId.isEmpty()) {
        qInfo() << "no link in that row; new code not asked for";
        return;
    }
    sendNewCode(linkId);
}

void OutChainModel::sendNewCode(const QString &linkId)
{
    const QString code = generateChainCode();
    HTTPErrorSP error;
    const QByteArray body = BaseRestClient::jsonBody(
        QVariantMap{{QStringLiteral("type"), 0}, {QStringLiteral("chain_code"), code}}, error);
    startWrite(NewCode, linkId, gHTTPMethodPut, body, code);
}

QStringList OutChainModel::linkIdsAt(const QModelIndexList &indexes) const
{
    QStringList ids;
    for (const QModelIndex &index : indexes) {
        const QString id = linkIdAt(index.row());
        if (!id.isEmpty() && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

void OutChainModel::startWriteBatch(int tag, const QStringList &ids, const QString &method, const QByteArray &body)
{
    if (_writesInFlight == 0) {
        _expectedRows = _links.size();
        _writeSucceeded = false;
        _linksDeleted = false;
    }
    for (const QString &id : ids)
        startWrite(tag, id, method, body);
}

void OutChainModel::extendLinks(const QModelIndexList &indexes)
{
    const QStringList ids = linkIdsAt(indexes);
    if (ids.isEmpty())
        return;
    HTTPErrorSP error;
    const QByteArray body = BaseRestClient::jsonBody(QVariantMap{{QStringLiteral("type"), 1}}, error);
    startWriteBatch(Extend, ids, gHTTPMethodPut, body);
}

void OutChainModel::deleteLinks(const QModelIndexList &indexes)
{
    const QStringList ids = linkIdsAt(indexes);
    if (ids.isEmpty())
        return;
    _currentRow = -1;
    startWriteBatch(Delete, ids, gHTTPMethodDelete, QByteArray());
}

void OutChainModel::startWrite(int tag, const QString &linkId, const QString &method, const QByteArray &body,
                               const QString &code)
{
    const QString path = QStringLiteral("/pda/%1/out_chain/%2").arg(BaseRestClient::userKey(), linkId);
    auto *request = new HTTPRequest(path, _writeDelegate.get());
    request->setMethod(method);
    request->setBody(body);
    request->setCachePolicy(0);
    request->responseHandler = HTTPResponseHandlerSP(new APPJSONResponseHandler);
    QVariantMap info{{kTag, QString::number(tag)}, {kId, linkId}};
    if (!code.isEmpty())
        info.insert(kCode, code);
    request->userInfo = HTTPUserInfo::create(info);
    if (tag == NewCode)
        ++_codesInFlight;
    else
        ++_writesInFlight;
    request->start();
}

void OutChainModel::writeDidFinish(const HTTPRequestSP &request)
{
    const int tag = tagOf(request);
    switch (tag) {
    case NewCode: {
        const QVariantMap info = writeInfo(request);
        // Shown only now that the server holds it, and only on the link it was made for. The
        // rows are the same links: the selection stays, so the next command acts on it too.
        if (_currentDetail.value(kRemoteId).toString() == info.value(kId).toString()) {
            _currentDetail.insert(QStringLiteral("chain_code"), info.value(kCode));
            redrawRows();
        }
        emit operationSuccess();
        break;
    }
    case Extend:
        emit operationSuccess();
        break;
    case Delete:
        --_expectedRows;
        _linksDeleted = true;
        emit deleteSuccess();
        break;
    default:
        break;
    }
    emit modelDidFinishLoad(AbstractHTTPRequestItemModelWP(this));
    writeEnded(tag, true);
}

void OutChainModel::writeDidFail(const HTTPRequestSP &request, const HTTPErrorSP &error)
{
    emit modelDidFailLoad(AbstractHTTPRequestItemModelWP(this), error);
    writeEnded(tagOf(request), false);
}

void OutChainModel::writeDidCancel(const HTTPRequestSP &request)
{
    emit modelDidCancelLoad(AbstractHTTPRequestItemModelWP(this));
    writeEnded(tagOf(request), false);
}

void OutChainModel::writeEnded(int tag, bool succeeded)
{
    if (tag == NewCode) {
        _codesInFlight = qMax(0, _codesInFlight - 1);
        return;
    }
    _writesInFlight = qMax(0, _writesInFlight - 1);
    _writeSucceeded = _writeSucceeded || succeeded;
    if (_writesInFlight > 0 || !_writeSucceeded)
        return;
    // The batch is over: the first page once, as large as what remains. Deleted links leave
    // the list at once, and what was selected with them; extended links stay listed and
    // selected until the page brings their new dates.
    _writeSucceeded = false;
    if (isLoading())
        cancel();
    if (_linksDeleted)
        resetToEmptyPage();
    if (_expectedRows > 0)
        startPage(HTTPRequest::CacheStoreNot, false, _expectedRows, !_linksDeleted);
}
