#pragma once

#include "DevRecords.h"
#include "DevResultCode.h"

#include <QByteArray>
#include <QString>

class DevClock;
class DevServerStore;

// What the client put into its "Auth" header.
struct AuthCredentials
{
    QString companyId;
    QString username;
    QString password;
    QString signature;
};

// Checks the "Auth" and "Date" headers of a request the way the client builds them:
// the Auth value is the percent-encoded Base64 of the DES-ECB/PKCS#7 cipher text of a JSON
// object {company_id, username, password, signature}; the key text is the lower-case hex
// SHA-1 of the URL path followed by the Date text (its first 8 bytes form the DES key);
// the signature is the hex SHA-1 of user name, password and Date text.
class AuthVerifier
{
public:
    static const char *const DateFormat; // "yyyy-MM-dd hh:mm:ss", local time

    struct Outcome
    {
        int code = DevResultCode::Ok;
        QString message;
        DevAccount account;
        AuthCredentials credentials;
        bool isOk() const { return code == DevResultCode::Ok; }
    };

    AuthVerifier(DevServerStore &store, const DevClock &clock, int windowSeconds);

    // Decodes and checks everything: form, signature, date freshness, account and password.
    Outcome verify(const QString &path, const QByteArray &auth, const QByteArray &date) const;

    // Decoding alone; false with a reason when the value does not decode to credentials.
    static bool decode(const QString &path, const QByteArray &auth, const QByteArray &date,
                       AuthCredentials *credentials, QString *why = nullptr);
    static QByteArray keyText(const QString &path, const QByteArray &date);
    static QByteArray signature(const QString &username, const QString &password, const QByteArray &date);

private:
    DevServerStore &_store;
    const DevClock &_clock;
    int _windowSeconds;
};
