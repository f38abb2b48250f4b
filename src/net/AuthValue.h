#pragma once

#include <QByteArray>
#include <QString>

// The "Auth" header of a request: the account and a signature, DES-encrypted with a key
// derived from the URL path and the Date text, then Base64 and percent-encoded. Empty when
// DES is unavailable.
QByteArray generateAuthValue(const QString &urlPath, const QString &userName, const QString &password,
                             const QString &companyId, const QString &dateText);

// The JSON text that generateAuthValue encrypts; the values are escaped JSON strings, so no
// user name can break or change it.
QByteArray gAppAuthPlainText(const QString &userName, const QString &password, const QString &companyId,
                             const QString &signature);
