#pragma once

// Registers the transfer views' windows in the window registry: "FileTransferDialogV2" (the
// transfer manager; argument "tab": 0 uploads, 1 downloads, 2 history). Called once at start.
void gAppRegisterTransferViewWindows();
