#pragma once

#include "BytesResponseHandler.h"

// One block of a file download, with the byte range the server named in "Content-Ranges"
// ("bytes START-END/TOTAL"). A block without a readable range, or whose body is not exactly
// that range, is an error and keeps no bytes: they could not be placed in the file.
class FileChunkResponseHandler : public BytesResponseHandler
{
    Q_OBJECT
public:
    HTTPErrorSP processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) override;

    qint64 rangeStart() const { return _rangeStart; }
    qint64 rangeEnd() const { return _rangeEnd; }
    qint64 rangeTotal() const { return _rangeTotal; }

private:
    bool readRange(const QString &header);
    HTTPErrorSP rejectBlock();

    qint64 _rangeStart = 0;
    qint64 _rangeEnd = 0;
    qint64 _rangeTotal = 0;
};
