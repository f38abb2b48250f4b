// The sync page's folder and parallel-transfer sections, and the transfer page.
#include "PreferenceDialog.h"

#include "ui_PreferenceDialog.h"

void PreferenceDialog::initSyncPage() {}
void PreferenceDialog::changeSyncFolderPath() {}
void PreferenceDialog::continueSyncFolderChange(const QString &, const QString &, bool) {}
float PreferenceDialog::getDirSize(QString) { return 0; }
void PreferenceDialog::changeLogPath(QString) {}
void PreferenceDialog::comboBoxCurrentIndexChanged(int) {}
void PreferenceDialog::initTransferPage() {}
void PreferenceDialog::changeDefaultDownloadDir() {}
void PreferenceDialog::openDefaultDownloadDir() {}
