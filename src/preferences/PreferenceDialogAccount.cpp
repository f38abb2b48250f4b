// The general page's switches, the version check and the password change.
#include "PreferenceDialog.h"

#include "ui_PreferenceDialog.h"

void PreferenceDialog::loadGeneralSettings() {}
QString PreferenceDialog::versionTextOf(const QString &) { return QString(); }
void PreferenceDialog::setAutoRun(int) {}
void PreferenceDialog::setAutoLoginState(int) {}
void PreferenceDialog::setMsgSound(int) {}
void PreferenceDialog::setCtrlEnterClicked(bool) {}
void PreferenceDialog::setEnterClicked(bool) {}
void PreferenceDialog::changePassword() {}
void PreferenceDialog::clearPassword() {}
void PreferenceDialog::showPwsError() {}
void PreferenceDialog::didFinishChangePassword() {}
void PreferenceDialog::didFailChangePassword(HTTPErrorSP) {}
void PreferenceDialog::checkVersion() {}
void PreferenceDialog::checkVersionStart2() {}
void PreferenceDialog::checkVersionResult2(QVariantMap, bool, bool) {}
void PreferenceDialog::checkVersionFailed2(HTTPErrorSP) {}
void PreferenceDialog::showCheckResult() {}
