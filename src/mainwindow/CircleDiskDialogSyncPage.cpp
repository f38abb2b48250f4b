// The sync page: the engine's progress, the used space, the items in progress, the log; the
// window's menu.

#include "CircleDiskDialog.h"

void CircleDiskDialog::slotSyncProgressChanged(SyncEngine::State, const QString &)
{
}

void CircleDiskDialog::startSearchSlot()
{
}

void CircleDiskDialog::fileSyncingSlot()
{
}

void CircleDiskDialog::syncFinshedSlot()
{
}

void CircleDiskDialog::updateSyncFileState(FSNode)
{
}

void CircleDiskDialog::updateDetialModel()
{
}

void CircleDiskDialog::userSyncDiskUsedSpaceChanged()
{
}

void CircleDiskDialog::circleSyncBtnClicked()
{
}

void CircleDiskDialog::syncNowEnabled()
{
}

void CircleDiskDialog::syncTabChanged()
{
}

void CircleDiskDialog::changeToConflictPage()
{
}

void CircleDiskDialog::conflictLinkActivated(const QString &)
{
}

void CircleDiskDialog::dealConflictNextTime(const QString &)
{
}

void CircleDiskDialog::selectSuccessOrNot(int)
{
}

void CircleDiskDialog::judgeClearEnable()
{
}

void CircleDiskDialog::deleteSyncData()
{
}

void CircleDiskDialog::setupSyncDisk()
{
}

void CircleDiskDialog::showDownloadSetup()
{
}

void CircleDiskDialog::startChangeSyncDir(const QString &)
{
}

void CircleDiskDialog::browseToSyncDir()
{
}

void CircleDiskDialog::showCircleDiskDialog()
{
}

void CircleDiskDialog::showCloudDiskMenu()
{
}

void CircleDiskDialog::toggleSync()
{
}

void CircleDiskDialog::showOptionsDialog()
{
}

void CircleDiskDialog::toggleLogInOff()
{
}

void CircleDiskDialog::quit()
{
}

void CircleDiskDialog::about()
{
}

void CircleDiskDialog::changedCompany()
{
}

void CircleDiskDialog::refreshSyncResult()
{
}

void CircleDiskDialog::initSyncPage()
{
}

void CircleDiskDialog::initSyncPageWiring()
{
}

void CircleDiskDialog::connectSyncSession()
{
}
