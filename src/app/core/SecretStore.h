#pragma once

#include <QByteArray>
#include <QString>

// Protects secrets (the auto-login password, proxy passwords) before they are stored.
// A protected value is "vekenc1:" followed by Base64 of IV and AES-256-CBC cipher text,
// under a random per-user key kept in the desktop's keychain where a Secret Service
// answers, otherwise in a 0600 file of the per-user config folder. While a keychain that
// may hold the key cannot be asked (locked, slow, or a call from a worker thread before the
// key was loaded), protect() gives "" rather than a value under a new key.
class SecretStore
{
public:
    static QString protect(const QString &plain);
    // The plain text of a stored value. A value without the marker was stored in the
    // clear by an older version: it is returned as it is and wasProtected is false, so
    // the caller rewrites it protected. A protected value that does not decrypt gives "".
    static QString unprotect(const QString &stored, bool *wasProtected = nullptr);
    static bool isProtected(const QString &stored);

    // The file that holds the key where no keychain is used.
    static QString keyFilePath();

private:
    static QByteArray masterKey();
};
