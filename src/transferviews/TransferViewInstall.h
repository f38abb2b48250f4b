#pragma once

class FileTransferTreeModelV2;
class FileTransferTreeModelV3;
class QObject;
class QTreeView;

// Puts the cell delegates of a main-window transfer list (listType: TransferListType) on its
// view, connects the action buttons to the model and sets the model: the name cell (owned by
// the view), the progress bar (none in the history), the finished time (history only) and the
// action buttons (delete only in the history), the last three owned by parent.
void installTransferDelegatesV3(QTreeView *view, int listType, FileTransferTreeModelV3 *model, QObject *parent);

// Puts the cells of a transfer manager dialog list (listType: TransferListType) on its view:
// the header left-aligned and fixed, a new model for the list (owned by parent), the name cell
// (owned by the view), the progress bar (none in the history) and the action buttons (delete
// only in the history) connected to the model. Returns the model, set on the view.
FileTransferTreeModelV2 *installTransferDelegatesV2(QTreeView *view, int listType, QObject *parent);
