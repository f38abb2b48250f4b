// The general page's switches (written the moment they change), the version display and the
// manual version check with its offer, and the password change with its local checks.
#include "AppPaths.h"
#include "AppSettings.h"
#include "Autostart.h"
#include "BaseError.h"
#include "DemoAccounts.h"
#include "GlobalDatabase.h"
#include "LoginWindows.h"
#include "PreferenceDialog.h"
#include "PreferenceTestKit.h"
#include "SessionFixture.h"
#include "ShellHelpers.h"
#include "User.h"
#include "UserManager.h"
#include "VersionUpdater.h"
#include "WindowRegistry.h"
#include "ui_PreferenceDialog.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include <memory>

namespace {

const QString kOfferedVersion = QStringLiteral("9.9.9");
// The {uid} is part of the route's name as the server counts it, not a gap to fill in. The fault
// in passwordAgainstServer, in contrast, needs the path with the real uid.
const QString kPasswordRoute = QStringLiteral("PUT /pda/{uid}/userinfo/password");

// A label's text and colour, e.g. "版本检测中... color: #000000".
QString shown(const QLabel *label)
{
    // Text and style sheet become one string, so a single comparison catches a right message in
    // the wrong colour.
    return label->text() + QLatin1Char(' ') + label->styleSheet();
}

// Tells three cases apart: an entry that cannot be opened is "none", one with Hidden=true is
// "hidden", any other is "shown". Switching autostart off is expected to leave a hidden entry
// behind, so "none" and "hidden" must not be merged.
QString autostartEntryState()
{
    QFile entry(Autostart::entryPath(QStringLiteral("vek")));
    if (!entry.open(QIODevice::ReadOnly))
        return QStringLiteral("none");
    return entry.readAll().contains("Hidden=true") ? QStringLiteral("hidden") : QStringLiteral("shown");
}

QString autostartFolder()
{
    return QFileInfo(Autostart::entryPath(QStringLiteral("vek"))).absolutePath();
}

} // namespace

// The tests share one signed-in session and compare three views of the same value: the control,
// the session and the store read directly. Qt Test runs the slots in the order they are declared.
// That order matters for passwordAgainstServer, because passwordRules still needs the account's
// first password. Tests that alter the server or the disk put them back with scope guards, so a
// failed check does not spoil the ones after it.
class PreferenceGeneralTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void switchWrites_data();
    void switchWrites();
    void autostartFailureShowsDisk();
    void versionText_data();
    void versionText();
    void versionCheck_data();
    void versionCheck();
    void firstTimerWins_data();
    void firstTimerWins();
    void passwordRules_data();
    void passwordRules();
    // Changes the account's password: runs last.
    void passwordAgainstServer();

private:
    QString storedSwitch(const QString &control) const;
    void presetSwitch(const QString &control, bool on);
    void fillPassword(PreferenceDialog &dialog, const QString &old, const QString &fresh, const QString &confirm);

    std::unique_ptr<SessionFixture> _fixture;
};

void PreferenceGeneralTest::initTestCase()
{
    _fixture = std::make_unique<SessionFixture>();
    QVERIFY(_fixture->startServer());
    QVERIFY(_fixture->signIn(QString::fromLatin1(DemoAccounts::DemoUser), QString::fromLatin1(DemoAccounts::Password)));
    gAppRegisterLoginWindows();
}

// The window kind is taken out of the registry before the session goes, in the reverse order of
// initTestCase.
void PreferenceGeneralTest::cleanupTestCase()
{
    WindowRegistry::unregisterKind(QStringLiteral("LoginDialog"));
    _fixture.reset();
}

// What the store behind a control holds, read from the store itself.
QString PreferenceGeneralTest::storedSwitch(const QString &control) const
{
    if (control == QLatin1String("autostart"))
        return autostartEntryState();
    if (control == QLatin1String("autologin")) {
        // The user is loaded from the database again, not taken from the session, so a switch that
        // changed memory alone would not pass.
        const User stored = _fixture->session()->globalDatabase()->loadLastLoginUser();
        return stored.autoLogin() ? QStringLiteral("on") : QStringLiteral("off");
    }
    if (control == QLatin1String("sound"))
        return AppSettings().value(QStringLiteral("NeedMessageSound")).toString();
    return ConfigIniSettings().value(QStringLiteral("App/sendmsgshortcut")).toString();
}

// Puts the store in the state opposite to the one the click should give.
void PreferenceGeneralTest::presetSwitch(const QString &control, bool on)
{
    UserManager *session = _fixture->session();
    if (control == QLatin1String("autostart"))
        gAppSetAutoRun(!on);
    else if (control == QLatin1String("autologin"))
        session->setAutoLogin(on ? Qt::Unchecked : Qt::Checked, true);
    else if (control == QLatin1String("sound"))
        gAppSetNeedMessageSound(!on);
    else if (control == QLatin1String("ctrl")) {
        // The ctrl button is already checked, yet the file holds the other key: a click on a
        // checked button stores all the same.
        session->setSendMsgShortcut(0);
        // Comes after the session's own setter, which would otherwise put the 0 back. If the click
        // on the checked button stored nothing, this 1 would remain and the row expecting "0"
        // would fail.
        ConfigIniSettings(ConfigIniSettings::ForWriting).setValue(QStringLiteral("App/sendmsgshortcut"), 1);
    } else {
        session->setSendMsgShortcut(0);
    }
}

// The last column uses the words storedSwitch returns for that control. The two radio buttons have
// a row for "on" alone, since a click cannot uncheck a radio button.
void PreferenceGeneralTest::switchWrites_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("stored");
    QTest::newRow("autostart on") << "autostart" << true << "shown";
    QTest::newRow("autostart off") << "autostart" << false << "hidden";
    QTest::newRow("auto-login on") << "autologin" << true << "on";
    QTest::newRow("auto-login off") << "autologin" << false << "off";
    QTest::newRow("sound on") << "sound" << true << "true";
    QTest::newRow("sound off") << "sound" << false << "false";
    QTest::newRow("send with ctrl+enter") << "ctrl" << true << "0";
    QTest::newRow("send with enter") << "enter" << true << "1";
}

void PreferenceGeneralTest::switchWrites()
{
    QFETCH(QString, control);
    QFETCH(bool, on);
    QFETCH(QString, stored);
    presetSwitch(control, on);
    const QString before = storedSwitch(control);

    // Declared before the dialog, so it is destroyed after it and is in place for the dialog's
    // whole life.
    PreferenceDesk desk;
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *ui = preferenceForm(dialog);
    QCOMPARE(storedSwitch(control), before); // opening writes nothing
    QAbstractButton *button = nullptr;
    if (control == QLatin1String("autostart"))
        button = ui->_autoStart;
    else if (control == QLatin1String("autologin"))
        button = ui->_autoLogin;
    else if (control == QLatin1String("sound"))
        button = ui->_messageSound;
    else if (control == QLatin1String("ctrl"))
        button = ui->_ctrlRadioButton;
    else
        button = ui->_enterRadioButton;
    // Left out for the radio buttons: presetSwitch leaves the ctrl button checked on purpose, so
    // "the opposite of the wanted state" does not hold there.
    if (qobject_cast<QCheckBox *>(button))
        QCOMPARE(button->isChecked(), !on); // loaded from the store
    // The store is read straight after the click, with no turn of the event loop between them, so
    // a write put off until later would fail the comparison.
    button->click();
    QCOMPARE(button->isChecked(), on);
    QCOMPARE(storedSwitch(control), stored);
}

void PreferenceGeneralTest::autostartFailureShowsDisk()
{
    gAppSetAutoRun(false);
    QVERIFY(QDir(autostartFolder()).removeRecursively());
    // A file where the autostart folder should be: no entry can be written.
    QFile blocker(autostartFolder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Runs on an early return from a failed check too. A blocker left behind would keep later
    // tests from writing an autostart entry. It is declared before the dialog, so the file is
    // removed after the dialog is gone.
    const auto restore = qScopeGuard([] { QFile::remove(autostartFolder()); });

    PreferenceDesk desk;
    PreferenceDialog dialog(nullptr);
    QCheckBox *box = preferenceForm(dialog)->_autoStart;
    QVERIFY(!box->isChecked());
    // The click itself checks the box, so finding it unchecked on the next line means the dialog
    // set it back after the entry could not be written.
    box->click();
    QVERIFY(!box->isChecked());
    QVERIFY(!gAppIsAutoRun());
    QVERIFY(!QFileInfo(autostartFolder()).isDir());
}

void PreferenceGeneralTest::versionText_data()
{
    QTest::addColumn<QString>("productVersion");
    QTest::addColumn<QString>("text");
    QTest::newRow("four parts") << "1.3.1.0" << QStringLiteral("当前版本：V1.3.1");
    QTest::newRow("the build's") << "1.8.2.182" << QStringLiteral("当前版本：V1.8.2");
    QTest::newRow("two parts") << "2.0" << QStringLiteral("当前版本：V2");
    QTest::newRow("none") << "" << QStringLiteral("当前版本：V");
}

void PreferenceGeneralTest::versionText()
{
    QFETCH(QString, productVersion);
    QFETCH(QString, text);
    QCOMPARE(PreferenceDialog::versionTextOf(productVersion), text);

    PreferenceDesk desk;
    PreferenceDialog dialog(nullptr);
    // Put together from the build's own macros, so the check keeps working when the version
    // changes. The fixed rows are what pin down the shortening itself.
    const QString built = QStringLiteral(VEK_VERSION_TEXT) + QLatin1Char('.') + QString::number(VEK_VERSION_CODE);
    QCOMPARE(preferenceForm(dialog)->_versionLabel->text(), PreferenceDialog::versionTextOf(built));
}

void PreferenceGeneralTest::versionCheck_data()
{
    QTest::addColumn<QString>("mode");    // the server's release, or "error"
    QTest::addColumn<bool>("ignored");    // the user chose to ignore the offered version
    QTest::addColumn<QString>("offer");   // the offer's version label and cancel button; empty: none
    QTest::addColumn<QString>("failure"); // the label while the check failed
    const QString label = QStringLiteral("发现书匣新版本：") + kOfferedVersion;
    QTest::newRow("newer") << "newer" << false << label + QStringLiteral(" 暂不升级") << "";
    // The version is marked as ignored on purpose: a forced release is offered all the same, while
    // the next row shows that an ordinary one is not. The cancel button also reads differently,
    // which is why its text is part of the column.
    QTest::newRow("forced") << "forced" << true << label + QStringLiteral(" 退出") << "";
    QTest::newRow("newer but ignored") << "newer" << true << "" << "";
    QTest::newRow("current") << "none" << false << "" << "";
    QTest::newRow("server error") << "error" << false << "" << QStringLiteral("服务暂不可用 color: #ff0000");
}

void PreferenceGeneralTest::versionCheck()
{
    QFETCH(QString, mode);
    QFETCH(bool, ignored);
    QFETCH(QString, offer);
    QFETCH(QString, failure);
    DevServerProcess &server = _fixture->server();
    // Puts back the server's release mode and the ignored version however the test ends, since
    // both would otherwise carry over into the next row.
    const auto restore = qScopeGuard([&server] {
        server.admin(QStringLiteral("software"), {{"mode", "none"}});
        gAppSetIgnoredVersion(QString());
    });
    if (mode == QLatin1String("error")) {
        // The fault applies to one request, so it is used up by this check. Its message is what
        // the label is expected to show in red.
        server.admin(QStringLiteral("fault"), {{"path", "/pda/software"}, {"method", "GET"}, {"result", 500},
                                               {"message", QStringLiteral("服务暂不可用")}, {"times", 1}});
    } else {
        server.admin(QStringLiteral("software"), {{"mode", mode}, {"dispaly_version", kOfferedVersion}});
    }
    gAppSetIgnoredVersion(ignored ? kOfferedVersion : QString());

    PreferenceDesk desk;
    QStringList offers;
    // The hook has to be in place before the click, because the offer can open while the test is
    // still waiting. It joins the two texts with a space, the same form as the offer column, and
    // an offer made twice would add a second part after a "|".
    desk.whileOpen.insert(QStringLiteral("LoginDialog"), [&offers](QDialog *login) {
        offers << login->findChild<QLabel *>(QStringLiteral("_versionLabel"))->text() + QLatin1Char(' ') +
                      login->findChild<QPushButton *>(QStringLiteral("CancelButton"))->text();
    });
    PreferenceDialog dialog(nullptr);
    QLabel *label = preferenceForm(dialog)->_versionLabel;
    // Taken before the check starts: this is the state the label has to return to, whatever the
    // outcome.
    const QString versionShown = label->text() + QStringLiteral(" color: #000000");
    VersionUpdater *updater = _fixture->session()->versionUpdater();
    QStringList states;
    // Connected after the dialog: the label has its new state when these run.
    connect(updater, &VersionUpdater::checkVersionStart, &dialog, [&] { states << shown(label); });
    connect(updater, &VersionUpdater::checkVersionFailed, &dialog, [&] { states << shown(label); });
    QSignalSpy finished(updater, &VersionUpdater::checkVersionResult);
    QSignalSpy failed(updater, &VersionUpdater::checkVersionFailed);

    preferenceForm(dialog)->_updateVersion->click();
    // The check ends in either a result or a failure, so the sum of both counts is awaited. This
    // serves the rows of both kinds without knowing which one is running.
    QTRY_VERIFY_WITH_TIMEOUT(finished.count() + failed.count() == 1, 15000);
    QCOMPARE(states.value(0), QStringLiteral("版本检测中... color: #000000"));
    // value(1) gives an empty string when no second state was recorded, which matches the empty
    // failure column of the rows that succeed.
    QCOMPARE(states.value(1), failure);
    QTRY_COMPARE_WITH_TIMEOUT(shown(label), versionShown, 15000);
    // The offer is deferred by no more than the event loop's next turn: by now it has run.
    QCOMPARE(offers.join(QLatin1Char('|')), offer);
}

void PreferenceGeneralTest::firstTimerWins_data()
{
    QTest::addColumn<QString>("label");
    QTest::newRow("version") << "version";
    QTest::newRow("password") << "password";
}

void PreferenceGeneralTest::firstTimerWins()
{
    QFETCH(QString, label);
    PreferenceDesk desk;
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *ui = preferenceForm(dialog);
    const bool version = label == QLatin1String("version");
    QLabel *shownLabel = version ? ui->_versionLabel : ui->_changePwdWarning;
    const QString rest = shownLabel->text();
    // Produces a message on the chosen label without the server: the version case emits the
    // updater's signal directly, the password case clicks with an empty current password. The
    // message argument matters in the version case alone.
    auto fail = [&](const QString &message) {
        if (version)
            emit _fixture->session()->versionUpdater()->checkVersionFailed(HTTPErrorSP(new BaseError(500, message)));
        else
            ui->_changePwd->click(); // the current password is empty
    };

    fail(QStringLiteral("first"));
    QVERIFY(shownLabel->text() != rest);
    QTest::qWait(1000);
    fail(QStringLiteral("second"));
    // The first message's timer is due first, and it restores the label: the second message
    // does not get a full period of its own. A marker due between the two timers looks at the
    // label; timers fire in the order they are due, however late the loop runs them.
    bool markerFired = false;
    QString atMarker;
    // Counted from the first message, the marker is due at about 1000 + 1500 = 2500 ms. It falls
    // between the two timers for any display period from 1500 to 2500 ms, so a period outside that
    // range needs new numbers here.
    QTimer::singleShot(1500, this, [&] {
        markerFired = true;
        atMarker = shownLabel->text();
    });
    // Waits for the marker, not for the label: the label would return to its resting text sooner
    // or later in any case, and what counts is its text at that moment.
    QTRY_VERIFY_WITH_TIMEOUT(markerFired, 10000);
    QCOMPARE(atMarker, rest);
}

void PreferenceGeneralTest::fillPassword(PreferenceDialog &dialog, const QString &old, const QString &fresh,
                                         const QString &confirm)
{
    Ui_PreferenceDialog *ui = preferenceForm(dialog);
    ui->_teOldPwd->setText(old);
    ui->_teNewPwd->setText(fresh);
    ui->_teConfirmPwd->setText(confirm);
}

// Each row breaks a rule and shows which message wins. The length and character rules come before
// the confirmation: "13 long" has an empty confirmation and still reports the length. The focus
// column names the field the user is sent back to.
void PreferenceGeneralTest::passwordRules_data()
{
    const QString right = QString::fromLatin1(DemoAccounts::Password);
    QTest::addColumn<QString>("old");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("no current") << "" << "abcdef" << "abcdef" << QStringLiteral("当前密码不能为空") << "_teOldPwd";
    QTest::newRow("wrong current") << "wrong" << "abcdef" << "abcdef" << QStringLiteral("当前密码不正确") << "_teOldPwd";
    // Works as long as the demo password contains a lower-case letter; otherwise toUpper() would
    // return the right password.
    QTest::newRow("current of other case") << right.toUpper() << "abcdef" << "abcdef" << QStringLiteral("当前密码不正确")
                                           << "_teOldPwd";
    QTest::newRow("no new") << right << "" << "" << QStringLiteral("新密码不能为空") << "_teNewPwd";
    // Eight characters, and "café123" below has seven. Both are within 6 to 12, so the length rule
    // cannot be the one that rejects them.
    QTest::newRow("chinese") << right << QStringLiteral("密码abc123") << "" << QStringLiteral("密码不支持中文字符")
                             << "_teNewPwd";
    QTest::newRow("accented") << right << QStringLiteral("café123") << "" << QStringLiteral("密码不支持中文字符")
                              << "_teNewPwd";
    QTest::newRow("5 long") << right << "abcde" << "abcde" << QStringLiteral("新密码不能少于6位") << "_teNewPwd";
    // That six characters are accepted shows in the next rule being reached: the complaint is now
    // about the empty confirmation. The row with 12 characters tests the upper limit in the same
    // way.
    QTest::newRow("6 long passes") << right << "abcdef" << "" << QStringLiteral("确认密码不能为空") << "_teConfirmPwd";
    QTest::newRow("12 long passes") << right << "abcdefghijkl" << "" << QStringLiteral("确认密码不能为空")
                                    << "_teConfirmPwd";
    QTest::newRow("13 long") << right << "abcdefghijklm" << "" << QStringLiteral("新密码不能超过12位") << "_teNewPwd";
    QTest::newRow("space") << right << "abc def1" << "abc def1" << QStringLiteral("密码不能包含空格") << "_teNewPwd";
    QTest::newRow("mismatch") << right << "abcdef" << "abcdeg" << QStringLiteral("两次输入的密码不一致") << "_teNewPwd";
}

void PreferenceGeneralTest::passwordRules()
{
    QFETCH(QString, old);
    QFETCH(QString, fresh);
    QFETCH(QString, confirm);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // Resets the counters, so the zero at the end speaks for this row alone.
    QVERIFY(_fixture->server().resetRequestCounts());
    PreferenceDesk desk;
    PreferenceDialog dialog(nullptr);
    dialog.show();
    // The focus is part of what is tested, so the window has to be active before the click.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    Ui_PreferenceDialog *ui = preferenceForm(dialog);
    const QString hint = ui->_changePwdWarning->text();
    fillPassword(dialog, old, fresh, confirm);
    ui->_changePwd->click();
    QCOMPARE(shown(ui->_changePwdWarning), message + QStringLiteral(" color: #ff0000"));
    QVERIFY(dialog.focusWidget());
    QCOMPARE(dialog.focusWidget()->objectName(), focus);
    // Waits for the hint to return in black before counting, which also leaves time for an
    // unwanted request to arrive.
    QTRY_COMPARE_WITH_TIMEOUT(shown(ui->_changePwdWarning), hint + QStringLiteral(" color: #000000"), 10000);
    QCOMPARE(_fixture->server().requestCount(kPasswordRoute), 0);
}

void PreferenceGeneralTest::passwordAgainstServer()
{
    const QString first = QString::fromLatin1(DemoAccounts::Password);
    const QString second = QStringLiteral("abc12345");
    PreferenceDesk desk;
    PreferenceDialog dialog(nullptr);
    Ui_PreferenceDialog *ui = preferenceForm(dialog);
    QLabel *label = ui->_changePwdWarning;

    // Reads the database on each call, so the same lambda can be used before and after a change.
    auto storedPassword = [this] { return _fixture->session()->globalDatabase()->loadLastLoginUser().password(); };
    QVERIFY(_fixture->server().resetRequestCounts());
    fillPassword(dialog, first, second, second);
    // Two quick clicks: the button waits for the answer, so one request goes out.
    ui->_changePwd->click();
    // The button is disabled within the click, before any answer can arrive. click() does nothing
    // on a disabled button, so the second one cannot send a request.
    QVERIFY(!ui->_changePwd->isEnabled());
    ui->_changePwd->click();
    QTRY_COMPARE_WITH_TIMEOUT(shown(label), QStringLiteral("修改密码成功 color: #00ff00"), 15000);
    QVERIFY(ui->_changePwd->isEnabled());
    QCOMPARE(_fixture->server().requestCount(kPasswordRoute), 1);
    // The new password has to reach both the session's user and the stored one; the local check of
    // the current password below depends on it.
    QCOMPARE(gAppCurrentUser()->password(), second);
    QCOMPARE(storedPassword(), second);

    // The password signed in with is no longer the current one.
    fillPassword(dialog, first, QStringLiteral("xyz12345"), QStringLiteral("xyz12345"));
    ui->_changePwd->click();
    // Compared without waiting: the refusal comes from the local check, not from the server.
    QCOMPARE(shown(label), QStringLiteral("当前密码不正确 color: #ff0000"));

    // The path carries the account's real uid, and the fault is meant for one PUT. The password
    // sent is acceptable, so the server's refusal is the sole reason for the failure.
    const QString path = QStringLiteral("/pda/%1/userinfo/password").arg(gAppCurrentUser()->uid());
    _fixture->server().admin(QStringLiteral("fault"), {{"path", path}, {"method", "PUT"}, {"result", 500},
                                                       {"message", QStringLiteral("密码修改失败")}, {"times", 1}});
    fillPassword(dialog, second, QStringLiteral("xyz12345"), QStringLiteral("xyz12345"));
    ui->_changePwd->click();
    QVERIFY(!ui->_changePwd->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(shown(label), QStringLiteral("密码修改失败 color: #ff0000"), 15000);
    QVERIFY(ui->_changePwd->isEnabled());
    // After a refused change, both the session and the database still hold the second password, so
    // the new one must not be taken over before the server agrees.
    QCOMPARE(gAppCurrentUser()->password(), second);
    QCOMPARE(storedPassword(), second);
}

QTEST_MAIN(PreferenceGeneralTest)
#include "tst_preferencegeneral.moc"
