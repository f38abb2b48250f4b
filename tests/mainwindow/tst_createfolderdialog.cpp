/*
 * Drives the folder name dialog as a user would: text is entered, a button or key is pressed, and
 * the dialog's result, tip and stored name are checked. Since exec() blocks, an answerer is
 * installed beforehand; it acts on the open dialog from inside exec() and records what it saw.
 * Most input tests go through run(), which bundles this into one Outcome, while the keyboard and
 * second-run tests install an answerer of their own. Checks are made only after exec() has
 * returned.
 */
#include "CreateFolderDialog.h"
#include "DialogAutoAnswer.h"
#include "FrameLook.h"
#include "TitleBar.h"
#include "TitleBarForm.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

namespace {

const QString kBlankTip = QStringLiteral("提示：名字不能为空");
const QString kTooLongTip = QStringLiteral("提示：名字不能超过200字");
const QString kForbiddenTip = QStringLiteral("提示：文件夹名不能包含*:|?/<>\\\"字符");

// The widgets are looked up by object name, so renaming one in the dialog makes findChild() return
// null and breaks the tests at run time, not at compile time.
QLineEdit *nameEdit(QDialog *dialog)
{
    return dialog->findChild<QLineEdit *>(QStringLiteral("_folderNamelineEdit"));
}

QLabel *tipLabel(QDialog *dialog)
{
    return dialog->findChild<QLabel *>(QStringLiteral("_information"));
}

// What the dialog showed after the answerer's input, and how exec() ended.
struct Outcome
{
    // -1 is neither Accepted nor Rejected, so an outcome that was never filled in cannot pass for
    // a real one.
    int result = -1;
    bool tipVisible = false;
    QString tip;
    QString selected;
    int accepts = 0;
};

enum class Confirm { OkButton, ReturnKey };

// Enters the text, confirms it once and returns what the dialog showed. An accepted dialog closes
// by the confirmation itself; a refused one stays open and is ended with Rejected, so refusal
// shows up as Rejected together with accepts at 0.
Outcome run(CreateFolderDialog &dialog, const QString &typed, Confirm confirm)
{
    Outcome outcome;
    QObject::connect(&dialog, &QDialog::accepted, [&] { ++outcome.accepts; });
    // The answerer must exist before exec(), which does not return until the dialog has ended.
    DialogAutoAnswer::Scope answer([&](QDialog *shown) {
        QLineEdit *edit = nameEdit(shown);
        edit->setText(typed);
        if (confirm == Confirm::OkButton)
            QTest::mouseClick(shown->findChild<QPushButton *>(QStringLiteral("_okButton")), Qt::LeftButton);
        else
            QTest::keyClick(edit, Qt::Key_Return);
        // isVisibleTo() asks whether the tip would show if the dialog did. It still gives a useful
        // answer after an accepted dialog has hidden itself, when isVisible() would be false for
        // every child.
        outcome.tipVisible = tipLabel(shown)->isVisibleTo(shown);
        outcome.tip = tipLabel(shown)->text();
        outcome.selected = edit->selectedText();
        return int(QDialog::Rejected); // for a dialog still open: the user gives up
    });
    outcome.result = dialog.exec();
    return outcome;
}

} // namespace

class TestCreateFolderDialog : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void refusedNames_data();
    void refusedNames();
    void acceptedNames_data();
    void acceptedNames();
    void returnAcceptsOnce();
    void keysAnswerTheRenameDialog_data();
    void keysAnswerTheRenameDialog();
    void callersTipOnASecondRun();
    void frameOfTheDialog();
};

void TestCreateFolderDialog::initTestCase()
{
    gAppInstallFonts();
}

void TestCreateFolderDialog::refusedNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("selectsName");
    QTest::newRow("empty") << QString() << kBlankTip << false;
    QTest::newRow("three spaces") << QStringLiteral("   ") << kBlankTip << false;
    QTest::newRow("201 characters") << QString(201, QChar(0x6587)) << kTooLongTip << false;
    // 203 characters are typed and 201 remain after trimming, one above the limit. It shows that
    // the length still counts as too long once the spaces are gone.
    QTest::newRow("201 after trimming") << QStringLiteral("  ") + QString(201, QLatin1Char('a')) << kTooLongTip << false;
    // One table row is made per character, each placed in the middle of a name that also has a
    // space at both ends, so trimming and the character check are tested together.
    const QString forbidden = QStringLiteral("*:?<>\\/|\"");
    for (const QChar character : forbidden) {
        QTest::newRow(qPrintable(QStringLiteral("with %1").arg(character)))
            << QStringLiteral(" 报告%1草稿 ").arg(character) << kForbiddenTip << true;
    }
}

void TestCreateFolderDialog::refusedNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, tip);
    QFETCH(bool, selectsName);
    CreateFolderDialog dialog;
    const Outcome outcome = run(dialog, typed, Confirm::OkButton);
    QCOMPARE(outcome.result, int(QDialog::Rejected));
    QCOMPARE(outcome.accepts, 0);
    QVERIFY(outcome.tipVisible);
    QCOMPARE(outcome.tip, tip);
    // The stored name is the trimmed text even when refused; a forbidden character selects
    // the text over the trimmed name's length.
    QCOMPARE(dialog.name(), typed.trimmed());
    if (selectsName)
        QCOMPARE(outcome.selected, typed.left(typed.trimmed().size()));
    else
        QVERIFY(outcome.selected.isEmpty());
}

void TestCreateFolderDialog::acceptedNames_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << QStringLiteral("项目资料") << QStringLiteral("项目资料");
    // Only the ends are trimmed, a tab included; the space between the two words stays.
    QTest::newRow("trimmed") << QStringLiteral("  季度 总结 \t") << QStringLiteral("季度 总结");
    // Exactly 200 is still allowed. These characters take 3 bytes each in UTF-8, so the limit must
    // count characters and not bytes.
    QTest::newRow("200 characters") << QString(200, QChar(0x6587)) << QString(200, QChar(0x6587));
    QTest::newRow("dots and markup") << QStringLiteral("a.b&c") << QStringLiteral("a.b&c");
}

void TestCreateFolderDialog::acceptedNames()
{
    QFETCH(QString, typed);
    QFETCH(QString, name);
    CreateFolderDialog dialog(QStringLiteral("新建文件"));
    const Outcome outcome = run(dialog, typed, Confirm::OkButton);
    QCOMPARE(outcome.result, int(QDialog::Accepted));
    QCOMPARE(outcome.accepts, 1);
    QCOMPARE(dialog.name(), name);
}

void TestCreateFolderDialog::returnAcceptsOnce()
{
    CreateFolderDialog dialog;
    const Outcome outcome = run(dialog, QStringLiteral("新建文件夹"), Confirm::ReturnKey);
    QCOMPARE(outcome.result, int(QDialog::Accepted));
    // Return could reach the dialog both through the name field and through the default button, so
    // the count shows that accepted() is emitted just once.
    QCOMPARE(outcome.accepts, 1);

    // Return with a refused name keeps the dialog open with the tip.
    CreateFolderDialog refusing;
    const Outcome refused = run(refusing, QStringLiteral("a/b"), Confirm::ReturnKey);
    QCOMPARE(refused.result, int(QDialog::Rejected));
    QCOMPARE(refused.tip, kForbiddenTip);
}

void TestCreateFolderDialog::keysAnswerTheRenameDialog_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("accepts");
    const int tab = Qt::Key_Tab;
    QTest::newRow("Esc cancels") << QList<int>{Qt::Key_Escape} << int(QDialog::Rejected) << 0;
    QTest::newRow("Return in the name") << QList<int>{Qt::Key_Return} << int(QDialog::Accepted) << 1;
    // One Tab leads from the name field to the OK button and a second to Cancel; the rows below
    // rely on that tab order.
    QTest::newRow("Tab to 确定, Space") << QList<int>{tab, Qt::Key_Space} << int(QDialog::Accepted) << 1;
    QTest::newRow("Tab to 取消, Space") << QList<int>{tab, tab, Qt::Key_Space} << int(QDialog::Rejected) << 0;
    QTest::newRow("Tab to 取消, Return") << QList<int>{tab, tab, Qt::Key_Return} << int(QDialog::Rejected) << 0;
}

// The conflict's rename dialog: Esc cancels, Return presses the default button (确定, or the
// button tabbed to), Space the focused button.
void TestCreateFolderDialog::keysAnswerTheRenameDialog()
{
    QFETCH(QList<int>, keys);
    QFETCH(int, result);
    QFETCH(int, accepts);
    CreateFolderDialog dialog;
    dialog.setWindowFlags(Qt::Dialog);
    dialog.setTitle(QStringLiteral("重命名"));
    dialog.setName(QStringLiteral("报告"));
    int accepted = 0;
    QObject::connect(&dialog, &QDialog::accepted, [&] { ++accepted; });
    // The answerer only records these values. QVERIFY leaves its function with a plain return,
    // which a lambda returning int does not allow, so the checks follow after exec().
    bool active = false;
    bool open = false;
    DialogAutoAnswer::Scope answer([&](QDialog *shown) {
        // Keyboard focus and Tab work only in an active window, so activation is awaited before
        // the first key is sent.
        QApplication::setActiveWindow(shown);
        active = QTest::qWaitForWindowActive(shown);
        for (const int key : keys) {
            if (!shown->isVisible())
                break;
            // Looked up again for each key, because Tab moves the focus. The loop stops once a key
            // has closed the dialog.
            QWidget *focused = shown->focusWidget();
            QTest::keyClick(focused ? focused : shown, Qt::Key(key));
        }
        open = shown->isVisible();
        // -1 matches neither expected result, so a dialog the keys failed to close cannot be
        // mistaken for a cancelled one.
        return -1; // for a dialog still open
    });
    const int ended = dialog.exec();
    QVERIFY(active);
    QVERIFY(!open);
    QCOMPARE(ended, result);
    QCOMPARE(accepted, accepts);
    if (accepts)
        QCOMPARE(dialog.name(), QStringLiteral("报告"));
}

void TestCreateFolderDialog::callersTipOnASecondRun()
{
    // The conflict rename: the caller refuses the name, adds its tip and runs again.
    CreateFolderDialog dialog;
    dialog.setWindowFlags(Qt::Dialog);
    dialog.setTitle(QStringLiteral("重命名"));
    dialog.setPlaceholderText(QStringLiteral("请输入名称"));
    dialog.setName(QStringLiteral("报告"));
    // setName() also selects the whole name, so typing replaces it at once.
    QCOMPARE(nameEdit(&dialog)->selectedText(), QStringLiteral("报告"));
    QCOMPARE(run(dialog, QStringLiteral("报告(新)"), Confirm::OkButton).result, int(QDialog::Accepted));

    const QString callersTip = QStringLiteral("提示：文件“<b>报告(新)</b>.txt”已存在");
    dialog.showTip(callersTip);
    // Setting the name after showTip() checks that neither this call nor reopening the dialog
    // clears the caller's tip.
    dialog.setName(dialog.name());
    bool visibleFromTheStart = false;
    QString shownTip;
    {
        DialogAutoAnswer::Scope answer([&](QDialog *shown) {
            visibleFromTheStart = tipLabel(shown)->isVisibleTo(shown);
            shownTip = tipLabel(shown)->text();
            return int(QDialog::Rejected);
        });
        dialog.exec();
    }
    QVERIFY(visibleFromTheStart);
    QCOMPARE(shownTip, callersTip);
    // The name in the tip shows as typed, never as markup.
    QCOMPARE(tipLabel(&dialog)->textFormat(), Qt::PlainText);
}

void TestCreateFolderDialog::frameOfTheDialog()
{
    CreateFolderDialog dialog;
    // Uses show() instead of exec(), so no answerer is needed and the checks run on a live window,
    // where isVisible() is meaningful.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.height(), 200);
    QVERIFY(nameEdit(&dialog)->width() >= 250);
    auto *bar = dialog.findChild<TitleBar *>();
    QVERIFY(bar);
    QVERIFY(!bar->ui->minimizeButton->isVisible());
    QVERIFY(bar->ui->closeButton->isVisible());
    QVERIFY(!tipLabel(&dialog)->isVisible());
    QCOMPARE(nameEdit(&dialog)->placeholderText(), QStringLiteral("请输入文件夹的名字"));
}

QTEST_MAIN(TestCreateFolderDialog)
#include "tst_createfolderdialog.moc"
