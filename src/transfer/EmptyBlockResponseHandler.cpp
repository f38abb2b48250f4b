/*
 * Lets the base handler judge the reply first, then turns any success that still brought bytes
 * into an HTTPErrorInvalidRange; a null result means success.
 */
#include "EmptyBlockResponseHandler.h"

#include "JSONResponseHandler.h"

HTTPErrorSP EmptyBlockResponseHandler::processResponse(const HTTPRequestSP &request, QNetworkReply *reply,
                                                       const QVariant &data)
{
    if (HTTPErrorSP error = BytesResponseHandler::processResponse(request, reply, data))
        return error;
    if (!responseData().isEmpty())
        return HTTPErrorSP::create(HTTPErrorInvalidRange, JSONResponseHandler::ServerFailureMessage);
    return HTTPErrorSP();
}
