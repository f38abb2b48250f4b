#pragma once

#include <QString>

#include <memory>

class QWidget;

// How the tray reaches windows of other subsystems (the main window's pages, the view of what
// a sender shared): through the window registry, by kind and arguments. A kind nobody has
// registered is refused with a log line; the tray then goes on without that window.
//
// Arguments the tray gives the main window ("CircleDiskDialog") besides those the registry
// lists: "page" "chat" (its chat page), "sessionList" (bool: the chat page's list shows the
// recent sessions), "reloadRecentSessions" (bool: rebuild that list from the user database).
// The sender view ("SomeoneShareDialog") is built with "name" and "sharerId" and has a slot
// markMessagesRead().
namespace TrayWindowRoutes {

extern const char *const kMainWindow;
extern const char *const kSenderView;

// Brings the main window forward on a transfer list (0 uploads, 1 downloads), or builds it
// there and runs it until it closes.
bool openTransferList(int listIndex);
// The same for the chat page on a session (a user id or a discussion id).
bool openChat(const QString &sessionId);
// Has an open main window reload its recent-session list; nothing when none is open.
void reloadRecentSessionsIfOpen();
// Builds the hidden view of what a sender shared, which has the server mark that sender's
// box messages read; null when refused.
std::unique_ptr<QWidget> createSenderView(const QString &name, const QString &sharerId);
// Asks such a view to have them marked read again.
void markSenderMessagesRead(QWidget *senderView);

} // namespace TrayWindowRoutes
