// The external links the user made and the recycle bins of his disks.

#include "CircleDiskDialog.h"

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

void CircleDiskDialog::checkOrgDetailSlot(const QString &)
{
}

void CircleDiskDialog::filePropertyOperation(const QString &)
{
}

void CircleDiskDialog::initLinksAndRecycle()
{
}
