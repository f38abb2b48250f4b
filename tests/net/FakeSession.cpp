#include "FakeSession.h"

void FakeSession::endSession(const HTTPErrorSP &error)
{
    ++prompts;
    lastCode = error->code();
    if (whilePromptOpen)
        whilePromptOpen(); // the modal box: events keep flowing meanwhile
    signedIn = false;
}
