#pragma once

// Lets the session make this library's per-login objects (the user's transfer queue and the
// sync transfer queue) when a login completes. Called once at start-up.
void gAppRegisterTransferSessionObjects();
