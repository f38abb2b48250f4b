#pragma once

#include <QString>
#include <QVariantMap>

class QWidget;

// How the tray reaches windows of other subsystems (the main window's pages, the view of what
// a sender shared): through the window registry, by kind and arguments. A kind nobody has
// registered is refused with a log line; the tray then goes on without that window.
namespace TrayWindowRoutes {

// The main window, brought forward when open, else built and run until it closes.
extern const char *const kMainWindow;
// The hidden view of what one user shared ("name", "sharerId"), built and kept by the tray.
extern const char *const kSenderView;

// Opens the main window on a transfer list (0 uploads, 1 downloads).
bool openTransferList(int listIndex);
// Opens the main window's chat page on that session (a user id or a discussion id).
bool openChat(const QString &sessionId);
// Has an open main window reload its recent-session list; nothing when none is open.
void reloadRecentSessionsIfOpen();
// Builds the hidden view of what a sender shared; null when refused. The caller owns it.
QWidget *createSenderView(const QString &name, const QString &sharerId);
// Asks such a view to have the server mark the sender's messages read again.
void markSenderMessagesRead(QWidget *senderView);

} // namespace TrayWindowRoutes
