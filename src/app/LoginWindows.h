#pragma once

// Registers the login module's windows in the window registry: "LoginDialog" (arguments
// "versionOnly" (bool): built for a version offer only; "info" (QVariantMap), "newer",
// "manual" (bool): the offer it shows). Called once at start.
void gAppRegisterLoginWindows();
