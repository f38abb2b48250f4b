#pragma once

#include <QString>

// The verbs shared by every REST client; GET is also the default of every request.
extern const QString gHTTPMethodGet;
extern const QString gHTTPMethodPut;
extern const QString gHTTPMethodPost;
extern const QString gHTTPMethodDelete;
