#pragma once

#include "BytesResponseHandler.h"

// The one block of an empty file (asked as the range "0-0"): a success carries no bytes
// and no usable range, so only a JSON error reply fails it, and a body is refused.
class EmptyBlockResponseHandler : public BytesResponseHandler
{
    Q_OBJECT
public:
    HTTPErrorSP processResponse(const HTTPRequestSP &request, QNetworkReply *reply, const QVariant &data) override;
};
