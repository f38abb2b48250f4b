#pragma once

#include "JSONResponseHandler.h"

// The handler of every REST call; it reads replies exactly as its base does.
class APPJSONResponseHandler : public JSONResponseHandler
{
    Q_OBJECT
};
