#pragma once

#include "RecentSessionRecord.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>

class QFontMetrics;
class QTextDocument;

// The rules of the main window's chat page that need no widget: what the composer sends, which
// discussion buttons show, what is stored as a recent session, what the new-message strip says,
// how chat uploads are tagged, where a chat picture is previewed, the screenshot tip.

// The text a composer document sends: its plain text with every emoticon image replaced, at its
// own place, by the code emoticonCodeOf gives for the image's path. An image without a code (a
// pasted picture) is left out. Nothing is trimmed, so blanks alone are sent as they are; an empty
// result means there is nothing to send.
QString gAppChatComposerText(const QTextDocument &document,
                             const std::function<QString(const QString &)> &emoticonCodeOf);

// The members page's management buttons for a discussion map ("type", "owner_id"). Fixed
// discussions (type 10 and 11) hide all three; the owner then still gets rename and hand-over.
// enable: the owner's three buttons are enabled again; otherwise their enabled state stays.
struct DiscussionButtons
{
    bool renameVisible = false;
    bool changeManagerVisible = false;
    bool quitVisible = false;
    bool enable = false;
    QString quitText;
};
DiscussionButtons gAppDiscussionButtons(const QVariantMap &session, const QString &currentUserId);

// The recent-session record of an open session's map, stamped with now (seconds since 1970).
RecentSessionRecord gAppRecentRecordFromSession(const QVariantMap &session, quint32 now);

// The newest entry of a pushed message-box list: the greatest "create_time" compared as text
// ignoring case; ties keep the earlier entry. An empty map for an empty list.
QVariantMap gAppNewestBoxEntry(const QVariantList &entries);
// The recent-session record of a box entry (type 4 one-to-one, 5 discussion), stamped with now.
// Any other type gives *ok false: such an entry names no session and is ignored.
RecentSessionRecord gAppRecentRecordFromBoxEntry(const QVariantMap &entry, quint32 now, bool *ok);

// The strip announcing a box entry over the message view: "sender: first line", the line
// percent-decoded and cut at the first "\r\n", then the first "\n", elided on the right to
// the view's width less 20 px when wider.
QString gAppNewMessageStripText(const QVariantMap &entry, const QFontMetrics &metrics, int viewWidth);

// Chat uploads go into the session's circle, or the user's own disk ("-1") when it has none.
QString gAppChatUploadCircle(const QVariantMap &session);
bool gAppChatUploadIsOwnDisk(const QString &circleId);
// The tag one batch of chat uploads shares: the session id, "|", the seconds since 1970.
QString gAppChatUploadTag(const QString &sessionId, qint64 seconds);

// Where a chat picture is previewed: the session's folder in the preview folder, the file's id,
// its version, then the file. A null string when a name or the id is unsafe ("..", a separator,
// empty), so nothing leaves it; the version, a number, never is.
QString gAppChatPreviewPath(const QString &previewDir, const QString &sessionName, const QString &fileId,
                            uint version, const QString &fileName);

// The screenshot button's tool tip for the stored screen-capture hot key (HotKeyCode); the plain
// "屏幕截图" without one.
QString gAppScreenShotToolTip(unsigned hotKeyCode);
