#pragma once

#include "BaseError.h"

// How the request queue ends the session when the server answers 4005 or 4009: the session
// manager installs itself, so this library needs neither the session nor any dialog.
class ForcedLogoutHandler
{
public:
    virtual ~ForcedLogoutHandler() = default;

    // Only a signed-in session is ended; otherwise the code is an ordinary failure.
    virtual bool isSignedIn() const = 0;
    // Tells the user why (for 4009 with the company's contact lines), closes every dialog but
    // the login dialog and logs out forgetting the password. May run a nested event loop.
    virtual void endSession(const HTTPErrorSP &error) = 0;

    static void install(ForcedLogoutHandler *handler);
    static void uninstall(ForcedLogoutHandler *handler);
    static ForcedLogoutHandler *installed();

    static bool isForcedLogoutCode(int code) { return code == 4005 || code == 4009; }
};
