// What the user shared and with whom, what others shared with him, his external links and the
// recycle bins.

#include "CircleDiskDialog.h"

void CircleDiskDialog::changeToMyShareDisk()
{
}

void CircleDiskDialog::changeToTAShareDisk()
{
}

void CircleDiskDialog::sharerModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &)
{
}

void CircleDiskDialog::sharerModelDidFailLoad(const AbstractHTTPRequestItemModelWP &, const HTTPErrorSP &)
{
}

void CircleDiskDialog::slotShowMoreDynamic()
{
}

void CircleDiskDialog::showAllSharer()
{
}

void CircleDiskDialog::shareNameEdited()
{
}

void CircleDiskDialog::reloadTASharedResourceModel(const QString &)
{
}

void CircleDiskDialog::reloadTASharedResourceModel()
{
}

void CircleDiskDialog::showTaShareMenu()
{
}

void CircleDiskDialog::cancelShareFile()
{
}

void CircleDiskDialog::reloadMyShareResource(bool)
{
}

void CircleDiskDialog::showFileOfSharers()
{
}

void CircleDiskDialog::hideCloudSharerDlg(bool)
{
}

void CircleDiskDialog::cloudSharerDlgMoveLeft()
{
}

void CircleDiskDialog::cloudSharerDlgMoveRight()
{
}

void CircleDiskDialog::changeToOuterLink()
{
}

void CircleDiskDialog::outChainModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &)
{
}

void CircleDiskDialog::outChainModelDidFailLoad(const AbstractHTTPRequestItemModelWP &, const HTTPErrorSP &)
{
}

void CircleDiskDialog::slotShowMoreDOutChain()
{
}

void CircleDiskDialog::itemSelectChanged(QModelIndexList)
{
}

void CircleDiskDialog::addOutChainDate()
{
}

void CircleDiskDialog::updateChainCode()
{
}

void CircleDiskDialog::deleteOutChain()
{
}

void CircleDiskDialog::changeToRecycle()
{
}

void CircleDiskDialog::reloadRecycleResourceModel()
{
}

void CircleDiskDialog::recycleModelDidFinishLoad(const AbstractHTTPRequestItemModelWP &)
{
}

void CircleDiskDialog::recycleModelDidFailLoad(const AbstractHTTPRequestItemModelWP &, const HTTPErrorSP &)
{
}

void CircleDiskDialog::restoreRecycleFile()
{
}

void CircleDiskDialog::clearRecycleFile()
{
}

void CircleDiskDialog::clearRecycleSlot(const QString &)
{
}

void CircleDiskDialog::recycleOperationSlot(const int &, const QString &)
{
}

void CircleDiskDialog::OnRadarChange(const QString &)
{
}

void CircleDiskDialog::listWidgetItemCliked(QListWidgetItem *)
{
}

void CircleDiskDialog::checkOrgDetailSlot(const QString &)
{
}

void CircleDiskDialog::filePropertyOperation(const QString &)
{
}

void CircleDiskDialog::slotTAShareFileDownloadMenu(const tag_DYNAMIC &, const QPoint &)
{
}

void CircleDiskDialog::slotPreviewFile(const tag_DYNAMIC &)
{
}

void CircleDiskDialog::showSharersDialog()
{
}

void CircleDiskDialog::initShareViews()
{
}
