/*
 * Turns the chat page's data into what it sends, stores and displays, as free functions that keep
 * no state of their own. Session and box-entry maps come in with text keys and leave as a record,
 * a set of button states or a line of text. Two pairs depend on each other: gAppNewestBoxEntry
 * picks an entry that gAppRecentRecordFromBoxEntry can turn into a record, and
 * gAppChatUploadCircle yields the "-1" that gAppChatUploadIsOwnDisk recognises.
 */
#include "ChatPageRules.h"

#include "ChatComposerEdit.h"
#include "HotKeyCode.h"
#include "ItemPath.h"
#include "RecentSessionModel.h"

#include <QFontMetrics>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>

namespace {

// A missing key reads as an empty string, so callers cannot tell an absent value from an empty
// one.
QString textOf(const QVariantMap &map, const char *key)
{
    return map.value(QLatin1String(key)).toString();
}

// A fragment's text as QTextDocument::toPlainText gives it.
QString plainTextOf(QString text)
{
    for (QChar &c : text) {
        if (c == QChar::Nbsp)
            c = QLatin1Char(' ');
        else if (c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char('\n');
    }
    return text;
}

} // namespace

// Walking the fragments pairs each image with its own place; matching U+FFFC characters of
// the plain text to images by count would shift every code after a pasted picture.
QString gAppChatComposerText(const QTextDocument &document,
                             const std::function<QString(const QString &)> &emoticonCodeOf)
{
    QString text;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A block that carries on a long pasted line is joined to it.
        if (block != document.begin() && !ChatComposerEdit::continuesLine(block))
            text += QLatin1Char('\n');
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            // A fragment is a run of text with one format, so an image never shares a fragment
            // with the words around it.
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid())
                continue;
            if (!fragment.charFormat().isImageFormat()) {
                text += plainTextOf(fragment.text());
                continue;
            }
            // Equal images side by side share one fragment: one code per image.
            const QString code = emoticonCodeOf(fragment.charFormat().toImageFormat().name());
            // Three equal images with the code "[a]" give "[a][a][a]"; an empty code stays empty
            // however often it is repeated, which drops a pasted picture.
            text += code.repeated(fragment.length());
        }
    }
    return text;
}

DiscussionButtons gAppDiscussionButtons(const QVariantMap &session, const QString &currentUserId)
{
    const bool fixed = RecentSessionModel::hasFixedMembers(session);
    DiscussionButtons buttons;
    // A first setting by kind of discussion; the owner test below overrides the first two. For the
    // owner of a fixed discussion, rename and change-manager end up visible while quit stays
    // hidden; for a plain member of a normal one, only quit remains.
    buttons.renameVisible = buttons.changeManagerVisible = buttons.quitVisible = !fixed;
    if (textOf(session, "owner_id") != currentUserId) {
        buttons.renameVisible = buttons.changeManagerVisible = false;
        buttons.quitText = QStringLiteral("退出讨论组");
    } else {
        buttons.renameVisible = buttons.changeManagerVisible = true;
        buttons.enable = true;
        buttons.quitText = QStringLiteral("解散讨论组");
    }
    return buttons;
}

RecentSessionRecord gAppRecentRecordFromSession(const QVariantMap &session, quint32 now)
{
    RecentSessionRecord record;
    record.session_photo = textOf(session, "photo");
    record.update_time = now;
    // The order of the tests matters: a discussion is recognised first, then a map that names its
    // sender in "from_user_id", and what is left is read as a plain "id" and "name". The last two
    // leave type, owner and circle at the record's defaults.
    if (RecentSessionModel::isDiscussion(session)) {
        record.session_id = textOf(session, "id");
        record.session_name = textOf(session, "name");
        record.owner_id = textOf(session, "owner_id");
        record.circle_id = textOf(session, "circle_id");
        record.circle_name = textOf(session, "circle_name");
        record.unread = session.value(QStringLiteral("new_count")).toInt();
        record.type = session.value(QStringLiteral("type")).toInt();
    } else if (session.contains(QStringLiteral("from_user_id"))) {
        record.session_id = textOf(session, "from_user_id");
        record.session_name = textOf(session, "from_user_name");
        record.unread = session.value(QStringLiteral("unread_num")).toInt();
    } else {
        record.session_id = textOf(session, "id");
        record.session_name = textOf(session, "name");
    }
    return record;
}

QVariantMap gAppNewestBoxEntry(const QVariantList &entries)
{
    QVariantMap newest;
    for (int i = 0; i < entries.size(); ++i) {
        const QVariantMap entry = entries.at(i).toMap();
        // The first entry is taken without comparing, so a list whose entries lack "create_time"
        // still yields one. Since the comparison is textual, "9" ranks above "10": the order
        // follows time only for stamps of equal width.
        if (i == 0 || textOf(entry, "create_time").compare(textOf(newest, "create_time"), Qt::CaseInsensitive) > 0)
            newest = entry;
    }
    return newest;
}

// For another type the record still carries the title, time and unread count but no session id, so
// the caller has to look at ok before using it. ok itself may be null.
RecentSessionRecord gAppRecentRecordFromBoxEntry(const QVariantMap &entry, quint32 now, bool *ok)
{
    RecentSessionRecord record;
    record.session_name = textOf(entry, "title");
    record.update_time = now;
    record.unread = entry.value(QStringLiteral("new_count")).toInt();
    const int type = entry.value(QStringLiteral("type")).toInt();
    // The two types keep their session in different nested maps: "message" holds the sender of a
    // one-to-one chat, "discussion" the group itself, for which no photo is read.
    if (type == 4) {
        const QVariantMap message = entry.value(QStringLiteral("message")).toMap();
        record.session_id = textOf(message, "from_user_id");
        record.session_photo = textOf(message, "from_user_photo");
    } else if (type == 5) {
        const QVariantMap discussion = entry.value(QStringLiteral("discussion")).toMap();
        record.session_id = textOf(discussion, "id");
        record.type = discussion.value(QStringLiteral("type")).toInt();
        record.owner_id = textOf(discussion, "owner_id");
        record.circle_id = textOf(discussion, "circle_id");
        record.circle_name = textOf(discussion, "circle_name");
    }
    if (ok)
        *ok = type == 4 || type == 5;
    return record;
}

QString gAppNewMessageStripText(const QVariantMap &entry, const QFontMetrics &metrics, int viewWidth)
{
    QString line = QUrl::fromPercentEncoding(textOf(entry, "content").toUtf8());
    // When nothing is found indexOf gives -1, and left(-1) returns the whole string, so a single
    // line passes both cuts unchanged. "hi\r\nyou" becomes "hi" here, "hi\nyou" on the next line.
    line = line.left(line.indexOf(QLatin1String("\r\n")));
    line = line.left(line.indexOf(QLatin1Char('\n')));
    const int width = viewWidth - 20;
    if (metrics.horizontalAdvance(line) > width)
        line = metrics.elidedText(line, Qt::ElideRight, width);
    const bool discussion = entry.value(QStringLiteral("type")).toInt() == 5;
    // Both values go into one arg call, which replaces the two places in a single pass: a "%1" or
    // "%2" typed in a message is shown as it is.
    return QStringLiteral("%1: %2").arg(textOf(entry, discussion ? "sender_name" : "title"), line);
}

QString gAppChatUploadCircle(const QVariantMap &session)
{
    const QString circle = textOf(session, "circle_id");
    return circle.isEmpty() ? QStringLiteral("-1") : circle;
}

bool gAppChatUploadIsOwnDisk(const QString &circleId)
{
    return circleId == QLatin1String("-1");
}

QString gAppChatUploadTag(const QString &sessionId, qint64 seconds)
{
    // Session "42" at second 1700000000 gives "42|1700000000"; two batches of one session started
    // within the same second get the same tag.
    return sessionId + QLatin1Char('|') + QString::number(seconds);
}

QString gAppChatPreviewPath(const QString &previewDir, const QString &sessionName, const QString &fileId,
                            uint version, const QString &fileName)
{
    QString path = previewDir;
    for (const QString &name : {sessionName, fileId, QString::number(version), fileName}) {
        // Each part is joined to the path so far: folder "p", session "Team", id "17", version 3
        // and "a.png" lead to p/Team/17/3/a.png. A null result ends the loop at once, so nothing
        // is joined after a refused part.
        path = gAppJoinName(path, name);
        if (path.isNull())
            return QString();
    }
    return path;
}

QString gAppScreenShotToolTip(unsigned hotKeyCode)
{
    if (hotKeyCode == 0)
        return QStringLiteral("屏幕截图");
    const unsigned modifiers = HotKeyCode::modifiers(hotKeyCode);
    QString keys;
    if (modifiers & HotKeyCode::Control)
        keys += QStringLiteral("Ctrl + ");
    if (modifiers & HotKeyCode::Shift)
        keys += QStringLiteral("Shift + ");
    if (modifiers & HotKeyCode::Alt)
        keys += QStringLiteral("Alt + ");
    // The key code is used directly as a character, which suits letters and digits: code 65 with
    // Control and Alt gives "Ctrl + Alt + A".
    keys += QChar(HotKeyCode::keyCode(hotKeyCode));
    return QStringLiteral("屏幕截图 %1").arg(keys);
}
