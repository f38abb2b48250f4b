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

void CircleDiskDialog::OnRadarChange(const QString &)
{
}

void CircleDiskDialog::listWidgetItemCliked(QListWidgetItem *)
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
