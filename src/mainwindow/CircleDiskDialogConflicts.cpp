// Resolving sync conflicts from the sync page's conflict list.

#include "CircleDiskDialog.h"

void CircleDiskDialog::dealConflict(const QModelIndex &)
{
}

void CircleDiskDialog::renameLocalFile()
{
}

void CircleDiskDialog::overWritteServerFile()
{
}

void CircleDiskDialog::overWriteLocalFile()
{
}
