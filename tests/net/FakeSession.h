#pragma once

#include "ForcedLogoutHandler.h"

#include <functional>

// Stands in for the session manager at a forced logout: counts the prompts and, while the
// "box" is open, runs what the test wants to happen meanwhile.
class FakeSession : public ForcedLogoutHandler
{
public:
    bool signedIn = true;
    int prompts = 0;
    int lastCode = 0;
    std::function<void()> whilePromptOpen;

    bool isSignedIn() const override { return signedIn; }
    void endSession(const HTTPErrorSP &error) override;
};
