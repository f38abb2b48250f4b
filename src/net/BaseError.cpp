/*
 * Stores what is known when a failure occurs; size and server mark are set later.
 */
#include "BaseError.h"

BaseError::BaseError(int code, const QString &message, const QString &detail, int version)
    : _code(code)
    , _message(message)
    , _version(version)
    , _detail(detail)
{
}
