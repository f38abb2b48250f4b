// The chat page's rules that need no window: composer text, discussion buttons, recent-session
// records, pushed box entries, the new-message strip, chat uploads, previews and the screenshot tip.
#include "ChatPageRules.h"
#include "ChatUploadSender.h"

#include "FileTransferTask.h"
#include "HotKeyCode.h"

#include <QFontMetrics>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

namespace {

// Both paths are keys of the table in emoticonCode below, so a picture with one of these names
// counts as an emoticon and any other name counts as a foreign picture.
const QString kZ010 = QStringLiteral(":/images/expressions/z010.gif");
const QString kZ001 = QStringLiteral(":/images/expressions/z001.gif");

// Stands in for the emoticon lookup that gAppChatComposerText takes as its second argument. A path
// missing from the table gives an empty string, which is how the tests mark a picture that has no
// code.
QString emoticonCode(const QString &path)
{
    static const QHash<QString, QString> codes{{kZ010, QStringLiteral("/大哭")}, {kZ001, QStringLiteral("/微笑")}};
    return codes.value(path);
}

// setHtml turns the src into the name of the document's image format, so the path given here is
// the key by which the picture is looked up later.
QString img(const QString &path)
{
    return QStringLiteral("<img src=\"%1\"/>").arg(path);
}

// Every field, so that a failing row names what differs.
QString describe(const RecentSessionRecord &r)
{
    // The order is session id, name, photo, owner, circle id, circle name, unread, type, time. An
    // empty field keeps its separator: "102|李四|p.png||||3|0|1700000000" has no owner, circle id or
    // circle name, 3 unread and type 0. Nothing is escaped, so test values must not hold a "|"
    // themselves.
    return QStringList{r.session_id, r.session_name, r.session_photo, r.owner_id, r.circle_id, r.circle_name,
                       QString::number(r.unread), QString::number(r.type), QString::number(r.update_time)}
        .join(QLatin1Char('|'));
}

// A fixed time handed to the rules in place of the clock. The expected records and the upload tag
// spell it out as 1700000000, so they must change along with it.
constexpr quint32 kNow = 1700000000;

} // namespace

// Qt Test runs a slot once for each row of the slot named like it with _data added, and a slot
// without such a partner once. The class has no fields, so no slot depends on another having run
// before.
class TestChatPageRules : public QObject
{
    Q_OBJECT
private slots:
    void composerText_data();
    void composerText();
    void composerTextOfInsertedEmoticons();
    void discussionButtons_data();
    void discussionButtons();
    void recentRecordFromSession_data();
    void recentRecordFromSession();
    void newestBoxEntry_data();
    void newestBoxEntry();
    void recentRecordFromBoxEntry_data();
    void recentRecordFromBoxEntry();
    void stripText_data();
    void stripText();
    void stripElidesToViewWidthLessTwenty();
    void uploadCircleAndTag_data();
    void uploadCircleAndTag();
    void attachmentOfTask_data();
    void attachmentOfTask();
    void folderOfGroupKey_data();
    void folderOfGroupKey();
    void previewPath_data();
    void previewPath();
    void screenShotToolTip_data();
    void screenShotToolTip();
};

void TestChatPageRules::composerText_data()
{
    // Chooses how composerText fills the document: true parses the source as HTML, false takes it
    // literally.
    QTest::addColumn<bool>("rich");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");
    QTest::newRow("emoticons at their own places") << true << "a" + img(kZ010) + "b" + img(kZ001)
                                                   << QStringLiteral("a/大哭b/微笑");
    QTest::newRow("the same emoticon twice side by side") << true << img(kZ001) + img(kZ001)
                                                          << QStringLiteral("/微笑/微笑");
    // /tmp/photo.png has no code, so it must vanish without leaving a gap, a blank or a
    // placeholder character: "a", picture, "b" becomes "ab".
    QTest::newRow("a pasted picture is left out, the rest kept")
        << true << "a" + img(QStringLiteral("/tmp/photo.png")) + "b" + img(kZ010) << QStringLiteral("ab/大哭");
    QTest::newRow("a pasted picture alone sends nothing") << true << img(QStringLiteral("/tmp/photo.png")) << QString();
    // The paragraph boundary becomes one line feed, and none follows the last paragraph.
    QTest::newRow("emoticons on two paragraphs") << true << "<p>" + img(kZ010) + "</p><p>x</p>"
                                                 << QStringLiteral("/大哭\nx");
    // The HTML parser makes a U+00A0 of the entity; the text must hold an ordinary blank in its
    // place.
    QTest::newRow("no-break space as a blank") << true << QStringLiteral("a&nbsp;b") << QStringLiteral("a b");
    // Neither this row nor the next allows any trimming: leading and trailing blanks and empty
    // lines must come through as typed.
    QTest::newRow("blanks only are sent unchanged") << false << QStringLiteral("   ") << QStringLiteral("   ");
    QTest::newRow("lines and blanks kept") << false << QStringLiteral(" a\n\nb ") << QStringLiteral(" a\n\nb ");
    QTest::newRow("nothing") << false << QString() << QString();
}

void TestChatPageRules::composerText()
{
    QFETCH(bool, rich);
    QFETCH(QString, source);
    QFETCH(QString, expected);
    QTextDocument document;
    // HTML parsing collapses runs of blanks and line breaks, so the rows about blanks and lines
    // only mean something when they go in as plain text.
    if (rich)
        document.setHtml(source);
    else
        document.setPlainText(source);
    QCOMPARE(gAppChatComposerText(document, emoticonCode), expected);
}

// The composer inserts emoticons through its cursor, where equal images may share a fragment.
void TestChatPageRules::composerTextOfInsertedEmoticons()
{
    QTextDocument document;
    QTextCursor cursor(&document);
    QTextImageFormat format;
    format.setName(kZ010);
    cursor.insertText(QStringLiteral("a"));
    cursor.insertImage(format);
    // Same format, directly after the first image: each image is one object character, and both
    // may lie in a single fragment. A reader that gives one code per fragment would return "a/大哭b"
    // and lose the second emoticon.
    cursor.insertImage(format);
    cursor.insertText(QStringLiteral("b"));
    QCOMPARE(gAppChatComposerText(document, emoticonCode), QStringLiteral("a/大哭/大哭b"));
}

void TestChatPageRules::discussionButtons_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<bool>("owner");
    QTest::addColumn<bool>("rename");
    QTest::addColumn<bool>("changeManager");
    QTest::addColumn<bool>("quit");
    QTest::addColumn<bool>("enable");
    QTest::addColumn<QString>("quitText");
    const QString leave = QStringLiteral("退出讨论组");
    const QString dissolve = QStringLiteral("解散讨论组");
    // Rename, change manager and enable follow ownership alone, whatever the type. The quit button
    // follows the type alone: type 0 shows it to owner and member, types 10 and 11 hide it from
    // both.
    QTest::newRow("ordinary, owner") << 0 << true << true << true << true << true << dissolve;
    QTest::newRow("ordinary, member") << 0 << false << false << false << true << false << leave;
    // The quit text is set from ownership even where the button stays hidden, so it is still
    // compared here.
    QTest::newRow("circle, owner") << 10 << true << true << true << false << true << dissolve;
    QTest::newRow("circle, member") << 10 << false << false << false << false << false << leave;
    QTest::newRow("organisation, owner") << 11 << true << true << true << false << true << dissolve;
    QTest::newRow("organisation, member") << 11 << false << false << false << false << false << leave;
}

void TestChatPageRules::discussionButtons()
{
    QFETCH(int, type);
    QFETCH(bool, owner);
    // The signed-in user is "101" in every row, so owner id "205" makes that user a plain member.
    const QVariantMap session{{"id", "d1"}, {"type", type}, {"owner_id", owner ? "101" : "205"}};
    const DiscussionButtons buttons = gAppDiscussionButtons(session, QStringLiteral("101"));
    QTEST(buttons.renameVisible, "rename");
    QTEST(buttons.changeManagerVisible, "changeManager");
    QTEST(buttons.quitVisible, "quit");
    QTEST(buttons.enable, "enable");
    QTEST(buttons.quitText, "quitText");
}

void TestChatPageRules::recentRecordFromSession_data()
{
    QTest::addColumn<QVariantMap>("session");
    QTest::addColumn<QString>("expected");
    // The from_user fields win over id "9" and name "x", and the unread count is taken from
    // unread_num.
    QTest::newRow("one-to-one from a box entry")
        << QVariantMap{{"from_user_id", "102"}, {"from_user_name", "李四"}, {"id", "9"}, {"name", "x"},
                       {"photo", "p.png"}, {"unread_num", 3}}
        << QStringLiteral("102|李四|p.png||||3|0|1700000000");
    // Without from_user_id the session's own id and name are used. The count is then 0 although
    // unread_num says 3.
    QTest::newRow("one-to-one from the contacts")
        << QVariantMap{{"id", "102"}, {"name", "李四"}, {"photo", "p.png"}, {"unread_num", 3}}
        << QStringLiteral("102|李四|p.png||||0|0|1700000000");
    // A discussion counts its unread messages by new_count, here 4, and not by unread_num, here 7.
    QTest::newRow("ordinary discussion")
        << QVariantMap{{"id", "d1"}, {"name", "产品讨论组"}, {"owner_id", "101"}, {"circle_id", ""},
                       {"new_count", "4"}, {"unread_num", 7}, {"type", 0}}
        << QStringLiteral("d1|产品讨论组||101|||4|0|1700000000");
    // from_user_id is present, yet the record must keep the discussion's id d2. The type arrives
    // as text here and as a number in the row above; both must be read. The missing owner_id
    // leaves an empty field.
    QTest::newRow("circle discussion named by its circle only")
        << QVariantMap{{"id", "d2"}, {"name", "研发群"}, {"photo", "g.png"}, {"circle_id", "c9"},
                       {"circle_name", "研发部"}, {"from_user_id", "102"}, {"new_count", 2}, {"type", "10"}}
        << QStringLiteral("d2|研发群|g.png||c9|研发部|2|10|1700000000");
}

void TestChatPageRules::recentRecordFromSession()
{
    QFETCH(QVariantMap, session);
    QTEST(describe(gAppRecentRecordFromSession(session, kNow)), "expected");
}

void TestChatPageRules::newestBoxEntry_data()
{
    QTest::addColumn<QStringList>("createTimes");
    QTest::addColumn<int>("newest");
    QTest::newRow("one entry") << QStringList{"1700000000"} << 0;
    QTest::newRow("a later entry is newer") << QStringList{"1700000001", "1700000005", "1700000003"} << 1;
    // Only a strictly later time replaces the current choice, so index 0 stays ahead of the equal
    // index 2.
    QTest::newRow("ties keep the first") << QStringList{"1700000005", "1700000001", "1700000005"} << 0;
    // With case respected, "t" sorts after "T" and index 0 would win. With case ignored the hours
    // decide, and 11 beats 10.
    QTest::newRow("case is ignored") << QStringList{"2023-11-14t10", "2023-11-14T11"} << 1;
    // As text "9" sorts after "10", so index 0 wins. Text order agrees with number order only for
    // numbers of equal length, as the ten-digit times above are.
    QTest::newRow("compared as text") << QStringList{"9", "10"} << 0;
    QTest::newRow("none") << QStringList{} << -1;
}

void TestChatPageRules::newestBoxEntry()
{
    QFETCH(QStringList, createTimes);
    QFETCH(int, newest);
    QVariantList entries;
    // The title carries the entry's index, so the map that comes back tells which entry was
    // chosen.
    for (int i = 0; i < createTimes.size(); ++i)
        entries.append(QVariantMap{{"create_time", createTimes.at(i)}, {"title", QString::number(i)}});
    const QVariantMap entry = gAppNewestBoxEntry(entries);
    // The empty map has to be caught first: a missing title would read as 0 and look like the
    // first entry.
    QCOMPARE(entry.isEmpty() ? -1 : entry.value("title").toInt(), newest);
}

void TestChatPageRules::recentRecordFromBoxEntry_data()
{
    QTest::addColumn<QVariantMap>("entry");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");
    // Both maps go into the one-to-one row and the discussion row, so a rule that reads the wrong
    // one gives a visibly different record.
    const QVariantMap message{{"from_user_id", "102"}, {"from_user_photo", "p.png"}};
    const QVariantMap discussion{{"id", "d1"}, {"type", "10"}, {"owner_id", "101"}, {"circle_id", "c9"},
                                 {"circle_name", "研发部"}};
    // Entry type 4 takes the id and photo from the message and the name from the title. The
    // record's own type is 0, neither the entry's 4 nor the discussion's 10.
    QTest::newRow("one-to-one")
        << QVariantMap{{"type", 4}, {"title", "李四"}, {"new_count", "3"}, {"message", message},
                       {"discussion", discussion}}
        << true << QStringLiteral("102|李四|p.png||||3|0|1700000000");
    // Entry type 5 takes id, owner, circle and type from the discussion. The photo stays empty
    // although the message has one.
    QTest::newRow("discussion")
        << QVariantMap{{"type", "5"}, {"title", "研发群"}, {"new_count", 2}, {"message", message},
                       {"discussion", discussion}}
        << true << QStringLiteral("d1|研发群||101|c9|研发部|2|10|1700000000");
    // ok is false and the session id empty, but title, count and time are still filled in, so a
    // caller has to look at ok and not at whether the record is blank.
    QTest::newRow("another type names no session")
        << QVariantMap{{"type", 6}, {"title", "通知"}, {"new_count", 1}, {"message", message}} << false
        << QStringLiteral("|通知|||||1|0|1700000000");
    QTest::newRow("no type") << QVariantMap{{"title", "通知"}} << false << QStringLiteral("|通知|||||0|0|1700000000");
}

void TestChatPageRules::recentRecordFromBoxEntry()
{
    QFETCH(QVariantMap, entry);
    QFETCH(bool, ok);
    bool answer = !ok; // so that a call leaving it unset fails
    const RecentSessionRecord record = gAppRecentRecordFromBoxEntry(entry, kNow, &answer);
    QCOMPARE(answer, ok);
    QTEST(describe(record), "expected");
}

void TestChatPageRules::stripText_data()
{
    QTest::addColumn<QVariantMap>("entry");
    QTest::addColumn<QString>("expected");
    // The content is percent-encoded: %0D%0A is a carriage return with line feed, and the text
    // stops before it. The sender's name "x" must not appear.
    QTest::newRow("one-to-one: the title, first line")
        << QVariantMap{{"type", 4}, {"title", "李四"}, {"sender_name", "x"}, {"content", "hello%0D%0Aworld"}}
        << QStringLiteral("李四: hello");
    // A lone line feed (%0A) ends the first line as well, so only "a" is left.
    QTest::newRow("discussion: the sender, first line")
        << QVariantMap{{"type", 5}, {"title", "研发群"}, {"sender_name", "王五"}, {"content", "a%0Ab%0D%0Ac"}}
        << QStringLiteral("王五: a");
    QTest::newRow("percent-encoded UTF-8")
        << QVariantMap{{"type", 4}, {"title", "李四"}, {"content", "%E4%BD%A0%E5%A5%BD%20/%E5%A4%A7%E5%93%AD"}}
        << QStringLiteral("李四: 你好 /大哭");
    // The content begins with a line feed, so its first line is empty. The prefix stands alone;
    // the "b" of the next line is not moved up.
    QTest::newRow("empty first line") << QVariantMap{{"type", 4}, {"title", "李四"}, {"content", "%0Ab"}}
                                      << QStringLiteral("李四: ");
}

void TestChatPageRules::stripText()
{
    QFETCH(QVariantMap, entry);
    // 2000 px is meant to leave these short lines uncut, so that only the wording is compared; the
    // cutting has its own test below.
    QTEST(gAppNewMessageStripText(entry, QFontMetrics(QFont()), 2000), "expected");
}

// The line keeps its full width up to the view's width less 20 px and is cut one pixel beyond.
void TestChatPageRules::stripElidesToViewWidthLessTwenty()
{
    const QFontMetrics metrics{QFont()};
    const QString line = QStringLiteral("the quick brown fox jumps over the lazy dog").repeated(3);
    const int width = metrics.horizontalAdvance(line);
    // The rule decodes the content, so the line is encoded here to come back unchanged.
    const QVariantMap entry{{"type", 4}, {"title", "李四"}, {"content", QUrl::toPercentEncoding(line)}};
    QCOMPARE(gAppNewMessageStripText(entry, metrics, width + 20), QStringLiteral("李四: ") + line);
    // The prefix "李四: " is four characters long and is dropped, because the width rule covers the
    // message line alone. A view of width + 19 leaves width - 1 px, one too few for the whole
    // line.
    const QString cut = gAppNewMessageStripText(entry, metrics, width + 19).mid(4);
    // U+2026 is the ellipsis character that ends a cut line.
    QVERIFY2(cut.endsWith(QChar(0x2026)), qPrintable(cut));
    QVERIFY(metrics.horizontalAdvance(cut) <= width - 1);
}

void TestChatPageRules::uploadCircleAndTag_data()
{
    QTest::addColumn<QVariantMap>("session");
    QTest::addColumn<QString>("circle");
    QTest::addColumn<bool>("ownDisk");
    QTest::newRow("a circle's discussion") << QVariantMap{{"id", "d2"}, {"circle_id", "c9"}} << "c9" << false;
    // An empty circle id and a missing one, as in the next row, both give "-1", the value that
    // gAppChatUploadIsOwnDisk takes for the own disk.
    QTest::newRow("empty circle id") << QVariantMap{{"id", "d1"}, {"circle_id", ""}} << "-1" << true;
    QTest::newRow("one-to-one") << QVariantMap{{"id", "102"}} << "-1" << true;
}

void TestChatPageRules::uploadCircleAndTag()
{
    QFETCH(QVariantMap, session);
    const QString circle = gAppChatUploadCircle(session);
    QTEST(circle, "circle");
    QTEST(gAppChatUploadIsOwnDisk(circle), "ownDisk");
    // The tag is the session id, a "|" and the time: "d2|1700000000" for the first row.
    QCOMPARE(gAppChatUploadTag(session.value("id").toString(), kNow), session.value("id").toString() + "|1700000000");
}

void TestChatPageRules::attachmentOfTask_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("isdir");
    QTest::addColumn<QVariantMap>("expected");
    // Only the last dot splits the name: "report.final.docx" gives "report.final" and "docx".
    QTest::newRow("the last extension") << "/home/u/文档/report.final.docx" << false
                                        << QVariantMap{{"remote_id", "r1"}, {"size", "1234"}, {"type", "file"},
                                                       {"name", "report.final"}, {"ext_type", "docx"}};
    // Backslashes separate folders too. Without an extension the ext_type key must be absent,
    // since a map with an empty value under that key would not compare equal.
    QTest::newRow("no dot, no extension") << "C:\\docs\\README" << false
                                          << QVariantMap{{"remote_id", "r1"}, {"size", "1234"}, {"type", "file"},
                                                         {"name", "README"}};
    // A search for the last dot in the whole path would find the one in "v1.2" and give the
    // extension "2/Makefile".
    QTest::newRow("a dot in a folder only") << "/home/u/v1.2/Makefile" << false
                                            << QVariantMap{{"remote_id", "r1"}, {"size", "1234"}, {"type", "file"},
                                                           {"name", "Makefile"}};
    // A folder keeps its full name, dot included, and has no size or ext_type key.
    QTest::newRow("a folder") << "/home/u/照片.2023" << true
                              << QVariantMap{{"remote_id", "r1"}, {"type", "folder"}, {"name", "照片.2023"}};
}

void TestChatPageRules::attachmentOfTask()
{
    QFETCH(QString, path);
    QFETCH(bool, isdir);
    FileTransferTask task;
    task.path = path;
    task.isdir = isdir;
    task.rid = QStringLiteral("r1");
    // Set for the folder row as well, so that row also proves that a folder's size is left out.
    task.file_size = 1234;
    QTEST(gAppChatAttachmentOfTask(task), "expected");
}

void TestChatPageRules::folderOfGroupKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariantMap>("expected");
    QTest::newRow("full key") << "1700000000#3f2a|r9|项目资料" << QVariantMap{{"remote_id", "r9"}, {"name", "项目资料"}};
    // Only the first two separators split the key; whatever follows belongs to the name, so "a|b"
    // stays whole.
    QTest::newRow("a name holding |") << "t|r9|a|b" << QVariantMap{{"remote_id", "r9"}, {"name", "a|b"}};
    // A key without separators names no folder and gives an empty map. So does the next row, whose
    // remote id is there but whose name is empty.
    QTest::newRow("plain key") << "1700000000#3f2a" << QVariantMap{};
    QTest::newRow("no name") << "t|r9|" << QVariantMap{};
}

void TestChatPageRules::folderOfGroupKey()
{
    QFETCH(QString, key);
    QTEST(gAppChatFolderOfGroupKey(key), "expected");
}

void TestChatPageRules::previewPath_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("id");
    QTest::addColumn<uint>("version");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("inside the version's folder")
        << "产品讨论组" << "4711" << 3u << "a.jpg" << "/p/preview/产品讨论组/4711/3/a.jpg";
    // From here on each row spoils one part of the path. A part that is "..", empty or holds a
    // separator must make the whole result null; it is not cleaned up and used.
    QTest::newRow("session ..") << ".." << "4711" << 3u << "a.jpg" << QString();
    QTest::newRow("session with a separator") << "x/../.." << "4711" << 3u << "a.jpg" << QString();
    QTest::newRow("empty session") << "" << "4711" << 3u << "a.jpg" << QString();
    QTest::newRow("id ..") << "产品讨论组" << ".." << 3u << "a.jpg" << QString();
    QTest::newRow("id with a separator") << "产品讨论组" << "../4711" << 3u << "a.jpg" << QString();
    QTest::newRow("empty id") << "产品讨论组" << "" << 3u << "a.jpg" << QString();
    QTest::newRow("file ..") << "产品讨论组" << "4711" << 3u << ".." << QString();
    // The backslash counts as a separator on every platform, also where the file system would
    // allow it in a name.
    QTest::newRow("file with a separator") << "产品讨论组" << "4711" << 3u << "..\\..\\a.jpg" << QString();
}

void TestChatPageRules::previewPath()
{
    QFETCH(QString, session);
    QFETCH(QString, id);
    QFETCH(uint, version);
    QFETCH(QString, file);
    QFETCH(QString, expected);
    const QString path = gAppChatPreviewPath(QStringLiteral("/p/preview"), session, id, version, file);
    QCOMPARE(path, expected);
    // QCOMPARE treats a null and an empty QString as equal, so nullness, the sign of a refused
    // path, needs its own check.
    QCOMPARE(path.isNull(), expected.isNull());
}

void TestChatPageRules::screenShotToolTip_data()
{
    using namespace HotKeyCode;
    QTest::addColumn<unsigned>("code");
    QTest::addColumn<QString>("expected");
    // Code 0 gives the bare label, with no blank after it.
    QTest::newRow("no hot key") << 0u << QStringLiteral("屏幕截图");
    QTest::newRow("Ctrl+Alt+A") << make(Control | Alt, 'A') << QStringLiteral("屏幕截图 Ctrl + Alt + A");
    // The text always runs Ctrl, Shift, Alt, key. The order in the call has no effect, as the
    // modifiers are combined with a bitwise or.
    QTest::newRow("all three in order") << make(Alt | Shift | Control, '1')
                                        << QStringLiteral("屏幕截图 Ctrl + Shift + Alt + 1");
    // The marker is an extra bit in the same number; it has to be masked out, or it would disturb
    // the key or the modifiers shown.
    QTest::newRow("registered marker ignored") << (make(Shift, 'S') | RegisteredMarker)
                                               << QStringLiteral("屏幕截图 Shift + S");
}

void TestChatPageRules::screenShotToolTip()
{
    QFETCH(unsigned, code);
    QTEST(gAppScreenShotToolTip(code), "expected");
}

// Supplies a main with an application object, which the QFont and QFontMetrics of the strip tests
// need even though no window is opened.
QTEST_MAIN(TestChatPageRules)
#include "tst_chatpagerules.moc"
