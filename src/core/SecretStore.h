#pragma once

#include <QByteArray>
#include <QString>

// Protects secrets (the auto-login password, proxy passwords) before they are stored.
// A protected value is "vekenc1:" followed by Base64 of IV and AES-256-CBC cipher text,
// under a random per-user key kept in the desktop's keychain where a Secret Service
// answers, otherwise (no session bus, or a keychain that does not answer when the key is
// first needed) in a 0600 file of the per-user config folder (always there with
// VEK_SECRET_FILE_ONLY set). The store that took the key is recorded in the settings
// ("Secrets/KeyHolder": "keychain" or "file") when the key is made, and later starts read
// only that store: a key is never replaced. When that store cannot give the key now (the
// keychain without a session bus, or not answering), the client runs without saved secrets
// and logs why.
//
// The key is loaded once by loadKey(), on the GUI thread at start-up, before any secret
// is needed; asking the keychain waits for its answer, which must not happen inside a
// database call or a slot. Afterwards protect() and unprotect() are plain computations,
// usable from any thread. While no key is loaded they fail: protect() gives a null string
// for a non-empty secret, so a caller keeps what it had stored rather than losing it.
class SecretStore
{
public:
    // Reads the key from the recorded store, or makes one when none can exist yet (nothing
    // recorded, no key file, and the keychain, if reachable, did not give one).
    // False when the store cannot give the key now (the keychain locked, slow or out of
    // reach, the key file gone or damaged); it may be called again later. Only on the thread
    // of the application object.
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
