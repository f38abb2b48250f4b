#pragma once

// Lets the session make this library's per-login objects (the user's transfer queue, the
// sync transfer queue and the folder transfers) when a login completes. Called once at start-up.
void gAppRegisterTransferSessionObjects();
