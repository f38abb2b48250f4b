#include "FileChunkResponseHandler.h"

#include "JSONResponseHandler.h"

#include <QDebug>
#include <QNetworkReply>

HTTPErrorSP FileChunkResponseHandler::processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data)
{
    if (HTTPErrorSP error = BytesResponseHandler::processResponse(request, reply, data))
        return error;
    const QString header = reply ? QString::fromUtf8(reply->rawHeader("Content-Ranges")) : QString();
    if (!readRange(header)) {
        qDebug().noquote() << "block reply without a usable Content-Ranges:" << header;
        return rejectBlock();
    }
    // A body cut short (or padded) would be written over the span the header names as if it
    // were the whole block, leaving wrong bytes in the file.
    const qint64 span = _rangeEnd - _rangeStart + 1;
    if (responseData().size() != span) {
        qDebug().noquote() << "block reply of" << responseData().size() << "bytes for the range" << header;
        return rejectBlock();
    }
    return HTTPErrorSP();
}

HTTPErrorSP FileChunkResponseHandler::rejectBlock()
{
    discardResponseData();
    _rangeStart = _rangeEnd = _rangeTotal = 0;
    return HTTPErrorSP::create(HTTPErrorInvalidRange, JSONResponseHandler::ServerFailureMessage);
}

bool FileChunkResponseHandler::readRange(const QString &header)
{
    // The first 6 characters are the unit word and its space ("bytes ").
    if (header.size() <= 6)
        return false;
    const QStringList startEndAndTotal = header.mid(6).split(QLatin1Char('/'));
    if (startEndAndTotal.size() != 2)
        return false;
    const QStringList startAndEnd = startEndAndTotal.first().split(QLatin1Char('-'));
    if (startAndEnd.size() != 2)
        return false;
    bool totalOk = false, startOk = false, endOk = false;
    const qint64 total = startEndAndTotal.last().toLongLong(&totalOk);
    const qint64 start = startAndEnd.first().toLongLong(&startOk);
    const qint64 end = startAndEnd.last().toLongLong(&endOk);
    if (!totalOk || !startOk || !endOk || start < 0 || start > end || end >= total)
        return false;
    _rangeStart = start;
    _rangeEnd = end;
    _rangeTotal = total;
    return true;
}
