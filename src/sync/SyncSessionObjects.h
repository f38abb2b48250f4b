#pragma once

// Lets the session make this library's per-login object (the sync engine) when a login
// completes. Called once at start-up.
void gAppRegisterSyncSessionObjects();
