#pragma once

#include <QByteArray>
#include <QString>

// Protects secrets (the auto-login password, proxy passwords) before they are stored.
// A protected value is "vekenc1:" followed by Base64 of IV and AES-256-CBC cipher text,
// under a random per-user key kept in the desktop's keychain where a Secret Service
// answers, otherwise in a 0600 file of the per-user config folder.
//
// The key is loaded once by loadKey(), on the GUI thread at start-up, before any secret
// is needed; asking the keychain waits for its answer, which must not happen inside a
// database call or a slot. Afterwards protect() and unprotect() are plain computations,
// usable from any thread. While no key is loaded they fail: protect() gives a null string
// for a non-empty secret, so a caller keeps what it had stored rather than losing it.
class SecretStore
{
public:
    // Reads the key, or makes one when nothing can hold an older one (no key file, and the
    // keychain, if any, answered that it has none). False when the keychain is locked, slow
    // or damaged; it may be called again later. Only on the thread of the application object.
    static bool loadKey();
    static bool isKeyLoaded();
    // Drops the loaded key (a sandbox that moves the per-user folders starts again).
    static void forgetKey();

    // "" for an empty secret; null when the secret cannot be protected now.
    static QString protect(const QString &plain);
    // The plain text of a stored value. A value without the marker was stored in the
    // clear by an older version: it is returned as it is and wasProtected is false, so
    // the caller rewrites it protected. A protected value that does not decrypt, or one
    // read while no key is loaded, gives "".
    static QString unprotect(const QString &stored, bool *wasProtected = nullptr);
    static bool isProtected(const QString &stored);

    // The file that holds the key where no keychain is used.
    static QString keyFilePath();
};
