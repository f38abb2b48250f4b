#include "HTTPResponseHandler.h"
