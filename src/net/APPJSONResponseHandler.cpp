#include "APPJSONResponseHandler.h"
