// The general page's switches, the version check and the password change.
#include "PreferenceDialog.h"

#include "ui_PreferenceDialog.h"

#include "AppPaths.h"
#include "AppSettings.h"
#include "FileVersionInfo.h"
#include "PortValidator.h"
#include "ShellHelpers.h"
#include "User.h"
#include "UserManager.h"
#include "VersionUpdater.h"
#include "WindowRegistry.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>

namespace {

// How long a check result or a password message stays before the label returns.
constexpr int kMessageMs = 2000;

const char *const kBlack = "color: #000000";
const char *const kRed = "color: #ff0000";
const char *const kGreen = "color: #00ff00";

// The button waits while a change is in flight: a second click would send a second request.
void showPasswordChangeState(QPushButton *button)
{
    // The state is read from the shared session and not kept in the dialog, so a dialog opened
    // while a change is still running starts with the button disabled.
    button->setEnabled(!UserManager::sharedInstance()->isChangingPassword());
}

} // namespace

// Fills the controls from the session, the application settings and the program's own version
// resource, then connects them. With no user logged in, the auto-login box and the account label
// keep what the form gave them.
void PreferenceDialog::loadGeneralSettings()
{
    UserManager *session = UserManager::sharedInstance();
    User *user = gAppCurrentUser();

    ui->_autoStart->setChecked(gAppIsAutoRun());
    if (user) {
        ui->_autoLogin->setChecked(user->autoLogin());
        ui->_label_account->setText(QString("(帐号：%1)").arg(user->userName()));
    }
    ui->_messageSound->setChecked(gAppNeedMessageSound());
    ui->_port->setValidator(new PortValidator(1, 65535, this));

    FileVersionInfo info;
    info.load(QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    // Kept in a member because the label is reused for check messages; showCheckResult() puts this
    // text back.
    _versionText = versionTextOf(info.productVersion());
    ui->_versionLabel->setText(_versionText);

    // 0 stands for Ctrl+Enter; any other stored value selects the Enter button.
    if (session->sendMsgShortcut() == 0)
        ui->_ctrlRadioButton->setChecked(true);
    else
        ui->_enterRadioButton->setChecked(true);

    // Connected only now, so that loading the values above stores nothing.
    connect(ui->_ctrlRadioButton, &QRadioButton::clicked, this, &PreferenceDialog::setCtrlEnterClicked);
    connect(ui->_enterRadioButton, &QRadioButton::clicked, this, &PreferenceDialog::setEnterClicked);
    // setChecked() emits stateChanged() but not clicked(), so the check boxes are the controls for
    // which the late connection matters.
    connect(ui->_autoStart, &QCheckBox::stateChanged, this, &PreferenceDialog::setAutoRun);
    connect(ui->_autoLogin, &QCheckBox::stateChanged, this, &PreferenceDialog::setAutoLoginState);
    connect(ui->_messageSound, &QCheckBox::stateChanged, this, &PreferenceDialog::setMsgSound);
    connect(ui->_clearPwd, &QPushButton::clicked, this, &PreferenceDialog::clearPassword);
    connect(ui->_changePwd, &QPushButton::clicked, this, &PreferenceDialog::changePassword);
    connect(ui->_updateVersion, &QPushButton::clicked, this, &PreferenceDialog::checkVersion);
    // There may be no updater; the version label then just keeps the program's version.
    if (VersionUpdater *updater = session->versionUpdater()) {
        connect(updater, &VersionUpdater::checkVersionStart, this, &PreferenceDialog::checkVersionStart2);
        connect(updater, &VersionUpdater::checkVersionResult, this, &PreferenceDialog::checkVersionResult2);
        connect(updater, &VersionUpdater::checkVersionFailed, this, &PreferenceDialog::checkVersionFailed2);
    }
    // The session reports to whichever dialog is open, so this one also hears the result of a
    // change started from an earlier dialog.
    connect(session, &UserManager::didFinishChangePassword, this, &PreferenceDialog::didFinishChangePassword);
    connect(session, &UserManager::didFailChangePassword, this, &PreferenceDialog::didFailChangePassword);
    showPasswordChangeState(ui->_changePwd);
}

QString PreferenceDialog::versionTextOf(const QString &productVersion)
{
    const QString prefix = QStringLiteral("当前版本：V");
    if (productVersion.isEmpty())
        return prefix;
    QStringList parts = productVersion.split('.', Qt::KeepEmptyParts);
    parts.removeLast();
    return prefix + parts.join('.');
}

// Writes the setting, then reads it back, since the write can fail; the box follows what was read.
void PreferenceDialog::setAutoRun(int state)
{
    const bool wanted = state == Qt::Checked;
    gAppSetAutoRun(wanted);
    const bool real = gAppIsAutoRun();
    if (real != wanted) {
        // A box that shows a start the desktop will not do misleads more than a click that
        // seems to be ignored.
        qInfo() << "the autostart entry could not be" << (wanted ? "written" : "removed")
                << "; the box shows what is on disk";
        // Without the blocker, setChecked() would emit stateChanged() and call this slot again.
        const QSignalBlocker blocker(ui->_autoStart);
        ui->_autoStart->setChecked(real);
    }
}

void PreferenceDialog::setAutoLoginState(int state)
{
    // Hands over the number of the Qt::CheckState, 2 for checked and 0 for unchecked, not a bool
    // made from it.
    UserManager::sharedInstance()->setAutoLogin(state, true);
}

void PreferenceDialog::setMsgSound(int state)
{
    gAppSetNeedMessageSound(state == Qt::Checked);
}

void PreferenceDialog::setCtrlEnterClicked(bool)
{
    // The codes 0 here and 1 in setEnterClicked() are the ones loadGeneralSettings() reads back.
    UserManager::sharedInstance()->setSendMsgShortcut(0);
}

void PreferenceDialog::setEnterClicked(bool)
{
    UserManager::sharedInstance()->setSendMsgShortcut(1);
}

// Checks the input in a fixed order and stops at the first failure, so the user sees one message
// at a time. The request is sent only when every check has passed; its result arrives later in
// didFinishChangePassword() or didFailChangePassword().
void PreferenceDialog::changePassword()
{
    // Saved before the first message overwrites the label. The test for empty keeps a second
    // click, made while an error is showing, from saving that error as the hint.
    if (_passwordHint.isEmpty())
        _passwordHint = ui->_changePwdWarning->text();

    const QString oldPassword = ui->_teOldPwd->text();
    const QString newPassword = ui->_teNewPwd->text();
    const QString confirmation = ui->_teConfirmPwd->text();
    const User *user = gAppCurrentUser();

    // Puts the focus in the field to correct and shows the message in red until showPwsError()
    // restores the hint. The timer is tied to the dialog and does not fire once the dialog is
    // destroyed.
    auto refuse = [this](QLineEdit *field, const QString &message) {
        field->setFocus();
        ui->_changePwdWarning->setText(message);
        ui->_changePwdWarning->setStyleSheet(kRed);
        QTimer::singleShot(kMessageMs, this, &PreferenceDialog::showPwsError);
    };
    // Catches a change that began after the button was last updated.
    if (UserManager::sharedInstance()->isChangingPassword()) {
        showPasswordChangeState(ui->_changePwd);
        return refuse(ui->_teNewPwd, "正在修改密码，请稍候");
    }
    if (oldPassword.isEmpty())
        return refuse(ui->_teOldPwd, "当前密码不能为空");
    // With no user logged in, the message is the same as for a wrong password.
    if (!user || oldPassword != user->password())
        return refuse(ui->_teOldPwd, "当前密码不正确");
    if (newPassword.isEmpty())
        return refuse(ui->_teNewPwd, "新密码不能为空");
    // The server takes single-byte characters only: any character outside ASCII is refused.
    if (std::any_of(newPassword.cbegin(), newPassword.cend(), [](QChar c) { return c.unicode() > 0x7F; }))
        return refuse(ui->_teNewPwd, "密码不支持中文字符");
    // size() counts UTF-16 units; after the ASCII check above each unit is one character. Lengths
    // 6 and 12 are both accepted, 5 and 13 are refused.
    if (newPassword.size() < 6)
        return refuse(ui->_teNewPwd, "新密码不能少于6位");
    if (newPassword.size() > 12)
        return refuse(ui->_teNewPwd, "新密码不能超过12位");
    if (newPassword.contains(' '))
        return refuse(ui->_teNewPwd, "密码不能包含空格");
    if (confirmation.isEmpty())
        return refuse(ui->_teConfirmPwd, "确认密码不能为空");
    if (newPassword != confirmation)
        return refuse(ui->_teNewPwd, "两次输入的密码不一致");

    UserManager::sharedInstance()->changePassword(newPassword);
    // Asked after the call, so the button is disabled if the request is now under way.
    showPasswordChangeState(ui->_changePwd);
}

void PreferenceDialog::clearPassword()
{
    ui->_teOldPwd->clear();
    ui->_teNewPwd->clear();
    ui->_teConfirmPwd->clear();
    ui->_teOldPwd->setFocus();
}

void PreferenceDialog::showPwsError()
{
    ui->_changePwdWarning->setText(_passwordHint);
    ui->_changePwdWarning->setStyleSheet(kBlack);
}

void PreferenceDialog::didFinishChangePassword()
{
    // The session must have ended its changing state before it emits this signal, otherwise the
    // button stays disabled.
    showPasswordChangeState(ui->_changePwd);
    ui->_changePwdWarning->setText("修改密码成功");
    ui->_changePwdWarning->setStyleSheet(kGreen);
    QTimer::singleShot(kMessageMs, this, &PreferenceDialog::showPwsError);
}

void PreferenceDialog::didFailChangePassword(HTTPErrorSP error)
{
    showPasswordChangeState(ui->_changePwd);
    // A null error leaves the label empty until the hint returns.
    ui->_changePwdWarning->setText(error ? error->message() : QString());
    ui->_changePwdWarning->setStyleSheet(kRed);
    QTimer::singleShot(kMessageMs, this, &PreferenceDialog::showPwsError);
}

void PreferenceDialog::checkVersion()
{
    VersionUpdater *updater = UserManager::sharedInstance()->versionUpdater();
    if (!updater)
        return;
    // The updater is the timer's context and the lambda's only capture, so the check still starts
    // if the dialog closes within the 10 ms, and is dropped if the updater goes away.
    QTimer::singleShot(10, updater, [updater] { updater->checkNew(); });
}

void PreferenceDialog::checkVersionStart2()
{
    ui->_versionLabel->setText("版本检测中...");
    ui->_versionLabel->setStyleSheet(kBlack);
}

void PreferenceDialog::checkVersionResult2(QVariantMap info, bool newer, bool manual)
{
    // Started before the early returns, so the label leaves its "checking" text whatever the
    // result is.
    QTimer::singleShot(kMessageMs, this, &PreferenceDialog::showCheckResult);
    if (!newer)
        return;
    // A version marked "compellent" is offered in any case; any other only if
    // gAppShouldOfferVersion() agrees.
    if (!info.value("compellent").toBool() && !gAppShouldOfferVersion(info.value("dispaly_version").toString()))
        return;
    // Deferred: this slot runs inside the updater's reply handling, and a modal loop there
    // would re-enter the request queue.
    QTimer::singleShot(0, this, [info, newer, manual] {
        // The values are captured by copy because the slot has returned by the time this runs. If
        // the dialog is destroyed first, nothing opens.
        WindowRegistry::run("LoginDialog", {{"versionOnly", true}, {"info", info}, {"newer", newer}, {"manual", manual}});
    });
}

void PreferenceDialog::checkVersionFailed2(HTTPErrorSP error)
{
    ui->_versionLabel->setText(error ? error->message() : QString());
    ui->_versionLabel->setStyleSheet(kRed);
    QTimer::singleShot(kMessageMs, this, &PreferenceDialog::showCheckResult);
}

void PreferenceDialog::showCheckResult()
{
    ui->_versionLabel->setText(_versionText);
    ui->_versionLabel->setStyleSheet(kBlack);
}
