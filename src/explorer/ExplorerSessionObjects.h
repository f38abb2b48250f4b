#pragma once

// Registers the per-login objects of this library with the session and the root window: the
// local services hub (made after the login's two transfer queues) and the command service
// of the file-manager extensions. Each login's hub hands its sync folder to the command
// service for as long as the login lasts.
void gAppRegisterExplorerSessionObjects();
