#pragma once

// Registers the chat's per-login objects with the session's factories: the push-message
// handler that announces new box messages and the sender of finished chat uploads. Called once at start-up; calling it again does
// no harm.
void gAppRegisterChatSessionObjects();
