/*
 * Drives the rename editor with simulated keys, pastes and focus changes, and checks the text it
 * keeps, the tip it shows and the names it signals. EditorWindow places an editor on a plain
 * widget, next to a line edit that can take the focus away. The table-driven tests come in pairs:
 * a _data() function fills the rows, and its partner runs once per row and fetches the columns by
 * name. Refusals are checked through tipShown(), which compares the tip's whole text, and commits
 * through a QSignalSpy on fileNameChanged. Tests that depend on the focus set the name first, then
 * call showFocused(), and only then create the spy.
 */
#include "CloudDiskTextEdit.h"
#include "FrameLook.h"
#include "TipLabel.h"

#include <QClipboard>
#include <QLineEdit>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Compared in full with the tip's text, so a change to the wording or to the list of characters
// has to be made on both sides. The escapes stand for a line break, one backslash and one double
// quote.
const QString kForbiddenTip = QStringLiteral("文件名不能包含下列字符串：\n/\\?:<>*|\"");
// The 200 is written out here, while other checks use CloudDiskTextEdit::kMaxNameLength, so a new
// bound has to be carried into this string by hand.
const QString kTooLongTip = QStringLiteral("文件名不能超过200个字符");

// The file list the editor is placed on, with a second widget to move the focus to.
struct EditorWindow
{
    EditorWindow()
    {
        // growsWithItsText expects the editor to stop growing at this width of 400.
        window.resize(400, 300);
        // Both widgets are children of window and are deleted with it, so nothing here deletes
        // them.
        other = new QLineEdit(&window);
        other->move(0, 250);
        // The leading 1 is the value that longPasteCutBeforeLayout uses for a detail row; 0 stands
        // for an icon cell there.
        editor = new CloudDiskTextEdit(1, 200, 22, &window);
        editor->move(20, 40);
    }
    // A widget gets the keyboard focus only in an active window, so activation is awaited first.
    // The result has to be checked, or a focus test would run with no focus to lose.
    bool showFocused()
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        editor->setFocus();
        return editor->hasFocus();
    }
    QWidget window;
    QLineEdit *other;
    CloudDiskTextEdit *editor;
};

bool tipShown(const CloudDiskTextEdit &editor, const QString &text)
{
    // The label may not exist until something was refused, hence the null check before it is read.
    const TipLabel *tip = editor.tipLabel();
    return tip && tip->isVisible() && tip->_text == text;
}

} // namespace

// Each test function or table row builds its own editor, so no text, tip or signal carries over.
// The clipboard is shared, and both paste tests fill it just before they paste.
class TestRenameEditor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void shownName_data();
    void shownName();
    void nameRules_data();
    void nameRules();
    void tipHidesOnTheNextChange();
    void longPasteCutBeforeLayout_data();
    void longPasteCutBeforeLayout();
    void longNameCutAtWholeCharacters_data();
    void longNameCutAtWholeCharacters();
    void growsWithItsText();
    void returnCommitsOnce();
    void focusOutCommitsOnce();
    void escapeCancels();
};

// Runs once before the other slots, so the fonts are in place before the first editor lays out
// text.
void TestRenameEditor::initTestCase()
{
    gAppInstallFonts();
}

// A file is shown without the part after its last dot: a.b.c becomes a.b, and README stays whole.
// A folder keeps its dot, as x.y shows.
void TestRenameEditor::shownName_data()
{
    QTest::addColumn<bool>("isFolder");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown");
    QTest::newRow("file a.b.c") << false << QStringLiteral("a.b.c") << QStringLiteral("a.b");
    QTest::newRow("file without dot") << false << QStringLiteral("README") << QStringLiteral("README");
    QTest::newRow("folder x.y") << true << QStringLiteral("x.y") << QStringLiteral("x.y");
    QTest::newRow("chinese file") << false << QStringLiteral("年度报告.docx") << QStringLiteral("年度报告");
}

void TestRenameEditor::shownName()
{
    QFETCH(bool, isFolder);
    QFETCH(QString, name);
    QFETCH(QString, shown);
    EditorWindow window;
    window.editor->setIsFolder(isFolder);
    window.editor->setFileName(name);
    QCOMPARE(window.editor->toPlainText(), shown);
    // fileName() returns the name as shown, so for the file a.b.c it gives a.b and the extension
    // is not in it.
    QCOMPARE(window.editor->fileName(), shown);
    QCOMPARE(window.editor->textCursor().selectedText(), shown); // all of it selected
}

// Input with a forbidden character is refused whole and leaves text and cursor as they were. Input
// that is too long is cut to 200 characters with the cursor behind them. Where both apply, the
// forbidden character decides.
void TestRenameEditor::nameRules_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("input");
    QTest::addColumn<bool>("typed"); // typed key by key, or pasted at once
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("cursorAfter");
    // An empty string here means that no tip may be visible after the input.
    QTest::addColumn<QString>("tip");

    const QString abc = QStringLiteral("abc");
    const QString x250(250, QLatin1Char('x'));
    QString x250WithColon = x250;
    // Index 120 lies within the first 200 characters, so cutting to length would keep the colon.
    // The row shows that such a paste is refused, not shortened.
    x250WithColon[120] = QLatin1Char(':');
    QTest::newRow("typed ordinary") << abc << 3 << QStringLiteral("d") << true << QStringLiteral("abcd") << 4 << QString();
    QTest::newRow("typed slash at the end") << abc << 3 << QStringLiteral("/") << true << abc << 3 << kForbiddenTip;
    QTest::newRow("typed slash inside") << abc << 1 << QStringLiteral("/") << true << abc << 1 << kForbiddenTip;
    QTest::newRow("typed quote") << abc << 2 << QStringLiteral("\"") << true << abc << 2 << kForbiddenTip;
    QTest::newRow("typed star") << abc << 0 << QStringLiteral("*") << true << abc << 0 << kForbiddenTip;
    // Exactly at the bound: 200 characters go in uncut and without a tip, while the 250 of the
    // next row lose 50 and bring one up.
    QTest::newRow("pasted 200") << QString() << 0 << QString(200, QLatin1Char('y')) << false
                                << QString(200, QLatin1Char('y')) << 200 << QString();
    QTest::newRow("pasted 250") << QString() << 0 << x250 << false << QString(200, QLatin1Char('x')) << 200 << kTooLongTip;
    QTest::newRow("pasted 250 with colon") << abc << 3 << x250WithColon << false << abc << 3 << kForbiddenTip;
    QTest::newRow("pasted chinese with pipe") << abc << 3 << QStringLiteral("报告|草稿") << false << abc << 3 << kForbiddenTip;
}

void TestRenameEditor::nameRules()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(QString, input);
    QFETCH(bool, typed);
    QFETCH(QString, after);
    QFETCH(int, cursorAfter);
    QFETCH(QString, tip);

    EditorWindow window;
    window.editor->setIsFolder(true);
    window.editor->setFileName(before);
    // setFileName() leaves the whole name selected. setPosition() moves the anchor along with the
    // cursor and so drops the selection; otherwise the input would replace abc instead of joining
    // it.
    QTextCursor position = window.editor->textCursor();
    position.setPosition(cursor);
    window.editor->setTextCursor(position);
    // keyClicks() sends separate key events for the characters, while insertPlainText() delivers
    // the input as a single change, like a paste.
    if (typed)
        QTest::keyClicks(window.editor, input);
    else
        window.editor->insertPlainText(input);

    QCOMPARE(window.editor->toPlainText(), after);
    QCOMPARE(window.editor->fileName(), after);
    QCOMPARE(window.editor->textCursor().position(), cursorAfter);
    if (tip.isEmpty())
        QVERIFY(!window.editor->tipLabel() || !window.editor->tipLabel()->isVisible());
    else
        QVERIFY(tipShown(*window.editor, tip));
}

void TestRenameEditor::tipHidesOnTheNextChange()
{
    EditorWindow window;
    window.window.show();
    // The tip's place is compared in screen coordinates below, so the window has to be on screen
    // first. It need not be active, as the keys are sent straight to the editor.
    QVERIFY(QTest::qWaitForWindowExposed(&window.window));
    window.editor->setFileName(QStringLiteral("abc"));
    // Drops the selection made by setFileName(), so the refused and the accepted key both act
    // behind abc.
    window.editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(window.editor, QStringLiteral("<"));
    QVERIFY(tipShown(*window.editor, kForbiddenTip));
    // Below the editor's bottom-left corner, 10 pixels down.
    QCOMPARE(window.editor->tipLabel()->pos(),
             window.editor->mapToGlobal(window.editor->rect().bottomLeft()) + QPoint(0, 10));
    QTest::keyClicks(window.editor, QStringLiteral("a"));
    QVERIFY(!window.editor->tipLabel()->isVisible());
    QCOMPARE(window.editor->fileName(), QStringLiteral("abca"));
}

void TestRenameEditor::longPasteCutBeforeLayout_data()
{
    // The bound has to hold in both layouts, so the editor is built once with each value.
    QTest::addColumn<int>("horizontal");
    QTest::newRow("detail row") << 1;
    QTest::newRow("icon cell") << 0;
}

// A pasted text far longer than a name never enters the editor whole (laying it out would
// freeze the window): the name keeps its first 200 characters and the tip says why.
void TestRenameEditor::longPasteCutBeforeLayout()
{
    QFETCH(int, horizontal);
    QWidget window;
    window.resize(400, 300);
    auto *editor = new CloudDiskTextEdit(horizontal, 200, 22, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // contentsChange reports how many characters an edit adds. Keeping the largest number reveals
    // a long text that entered the document even if a later edit cut it down again.
    int largestInsertion = 0;
    connect(editor->document(), &QTextDocument::contentsChange, editor,
            [&](int, int, int added) { largestInsertion = qMax(largestInsertion, added); });
    // Ten letters repeated 2000 times make 20000 characters, a hundred times the 200 a name may
    // have.
    const QString pasted = QStringLiteral("abcdefghij").repeated(2000);
    QGuiApplication::clipboard()->setText(pasted);
    editor->paste();
    // One past the bound, and the block's end that a first insertion reports with it.
    QVERIFY2(largestInsertion <= CloudDiskTextEdit::kMaxNameLength + 2, qPrintable(QString::number(largestInsertion)));
    QCOMPARE(editor->fileName(), pasted.left(CloudDiskTextEdit::kMaxNameLength));
    QCOMPARE(editor->toPlainText(), pasted.left(CloudDiskTextEdit::kMaxNameLength));
    QVERIFY(tipShown(*editor, kTooLongTip));
}

void TestRenameEditor::longNameCutAtWholeCharacters_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("name");

    const QString a199(199, QLatin1Char('a'));
    const QString b100(100, QLatin1Char('b'));
    const QString grinning = QString::fromUcs4(U"\U0001F600");
    // Four UTF-16 units that the user sees as one flag. After 198 letters they take indexes 198 to
    // 201, so a cut at 200 would fall between the two indicators without splitting a surrogate
    // pair. The name has to go back to 198.
    const QString flag = QString::fromUcs4(U"\U0001F1E8\U0001F1F3"); // two regional indicators
    const QString reports = QStringLiteral("报告").repeated(75);
    // The emoji's two units take indexes 199 and 200. A cut at 200 would keep the first half, so
    // the name ends at 199.
    QTest::newRow("emoji across the cut") << a199 + grinning + b100 << a199;
    // The letter e at index 199 would still fit, but its accent at 200 would not, so both are left
    // out.
    QTest::newRow("accent after the cut") << a199 + QStringLiteral("e\u0301") + b100 << a199;
    QTest::newRow("flag across the cut") << a199.left(198) + flag + b100 << a199.left(198);
    // 150 units, then 2 for the emoji, then 150 more: index 200 falls among the plain characters
    // of the second run, so the full 200 are kept.
    const QString emojiInside = reports + grinning + reports;
    QTest::newRow("emoji before the cut") << emojiInside << emojiInside.left(200);
    QTest::newRow("plain ascii") << QString(300, QLatin1Char('x')) << QString(200, QLatin1Char('x'));
}

// A name too long is cut between characters as the user sees them: never inside a surrogate
// pair (a lone half is no character at all) nor between a letter and its accent.
void TestRenameEditor::longNameCutAtWholeCharacters()
{
    QFETCH(QString, pasted);
    QFETCH(QString, name);

    EditorWindow window;
    window.editor->setIsFolder(true);
    window.editor->setFileName(QStringLiteral("年度报告")); // all of it selected, as a rename starts
    QGuiApplication::clipboard()->setText(pasted);
    window.editor->paste();

    QCOMPARE(window.editor->fileName(), name);
    QCOMPARE(window.editor->toPlainText(), name);
    QVERIFY(name.size() <= CloudDiskTextEdit::kMaxNameLength);
    // Tests the cut without relying on the table: the name's end has to be a grapheme boundary of
    // the pasted text. In the flag row 198 is one and 200 is not.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, pasted);
    characters.setPosition(name.size());
    QVERIFY(characters.isAtBoundary());
    QVERIFY(tipShown(*window.editor, kTooLongTip));
}

void TestRenameEditor::growsWithItsText()
{
    EditorWindow window;
    QSignalSpy widths(window.editor, &CloudDiskTextEdit::textEditWidthChanged);
    // 120 letters stay below the 200 a name may have, so nothing is cut and the width alone is put
    // to the test.
    window.editor->insertPlainText(QString(120, QLatin1Char('w')));
    QVERIFY(!widths.isEmpty());
    // The signal carries the width the text asks for, which may exceed the parent's; the widget's
    // own width is what stops at 400. Several reports may come, and the last one counts.
    const int documentWidth = widths.last().at(0).toInt();
    QVERIFY(documentWidth > 400);
    QCOMPARE(window.editor->width(), 400); // no wider than the list it is placed on
}

void TestRenameEditor::returnCommitsOnce()
{
    EditorWindow window;
    window.editor->setFileName(QStringLiteral("报告.txt"));
    QVERIFY(window.showFocused());
    QSignalSpy committed(window.editor, &CloudDiskTextEdit::fileNameChanged);
    window.editor->moveCursor(QTextCursor::End);
    QTest::keyClicks(window.editor, QStringLiteral("2"));
    QTest::keyClick(window.editor, Qt::Key_Return);
    QTRY_COMPARE(committed.size(), 1);
    // The signal leaves out the extension: 报告.txt is edited as 报告, and the 2 typed behind it gives
    // 报告2.
    QCOMPARE(committed.at(0).at(0).toString(), QStringLiteral("报告2"));
    QVERIFY(!window.editor->isVisible());
    // With the edit over, neither a change of focus nor a second commit key may signal the name
    // again.
    window.other->setFocus();
    QTest::keyClick(window.editor, Qt::Key_Enter);
    QCOMPARE(committed.size(), 1);
}

void TestRenameEditor::focusOutCommitsOnce()
{
    EditorWindow window;
    window.editor->setFileName(QStringLiteral("新建文件夹"));
    QVERIFY(window.showFocused());
    QSignalSpy committed(window.editor, &CloudDiskTextEdit::fileNameChanged);
    window.other->setFocus();
    // The name was not edited here, yet losing the focus still signals it.
    QTRY_COMPARE(committed.size(), 1);
    QCOMPARE(committed.at(0).at(0).toString(), QStringLiteral("新建文件夹"));
    QVERIFY(!window.editor->isVisible());
    window.other->clearFocus();
    QCOMPARE(committed.size(), 1);
}

// Escape ends the edit with nothing committed: not at once, not when the focus goes later,
// and not by a Return that follows. The tip of a refused character goes with it.
void TestRenameEditor::escapeCancels()
{
    EditorWindow window;
    window.editor->setFileName(QStringLiteral("abc"));
    QVERIFY(window.showFocused());
    QSignalSpy committed(window.editor, &CloudDiskTextEdit::fileNameChanged);
    window.editor->moveCursor(QTextCursor::End);
    // The d is accepted and the slash refused, so Escape has both a changed name and a visible tip
    // to do away with.
    QTest::keyClicks(window.editor, QStringLiteral("d/"));
    QVERIFY(tipShown(*window.editor, kForbiddenTip));
    QTest::keyClick(window.editor, Qt::Key_Escape);
    QVERIFY(!window.editor->isVisible());
    QVERIFY(!window.editor->tipLabel()->isVisible());
    // The keys that follow go to the widget the editor was placed on.
    QVERIFY(window.window.hasFocus());
    window.other->setFocus();
    window.other->clearFocus();
    QTest::keyClick(window.editor, Qt::Key_Return);
    // Handles events already posted, so a commit that was merely delayed would still be counted.
    QCoreApplication::processEvents();
    QCOMPARE(committed.size(), 0);
}

// Creates the QApplication that widgets need and runs the slots. The .moc file is included because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestRenameEditor)
#include "tst_renameeditor.moc"
