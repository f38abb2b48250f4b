#include "HTTPMethods.h"

const QString gHTTPMethodGet = QStringLiteral("GET");
const QString gHTTPMethodPut = QStringLiteral("PUT");
const QString gHTTPMethodPost = QStringLiteral("POST");
const QString gHTTPMethodDelete = QStringLiteral("DELETE");
