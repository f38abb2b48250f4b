/*
 * Sets up a list view by columns: the name, the progress bar, the action buttons and, in the newer
 * variant's history, the finished time each get a delegate. Clicks travel from the action
 * delegate's two signals to the model's members of the same names. The V3 function takes a model
 * the caller made, while the V2 one makes its own and returns it.
 */
#include "TransferViewInstall.h"

#include "FileTransferFileNameDelegateV2.h"
#include "FileTransferFileNameDelegateV3.h"
#include "FileTransferTableActionGroupDelegateV2.h"
#include "FileTransferTableActionGroupDelegateV3.h"
#include "FileTransferTableDatetimeDelegateV3.h"
#include "FileTransferTableProgressBarDelegateV2.h"
#include "FileTransferTableProgressBarDelegateV3.h"
#include "FileTransferTreeModelV2.h"
#include "FileTransferTreeModelV3.h"
#include "TransferViewRecords.h"

#include <QHeaderView>
#include <QTreeView>

void installTransferDelegatesV3(QTreeView *view, int listType, FileTransferTreeModelV3 *model, QObject *parent)
{
    const bool history = listType == HistoryList;
    // A view does not take ownership of a column delegate, so each one is given a QObject parent
    // here to delete it.
    view->setItemDelegateForColumn(1, new FileTransferFileNameDelegateV3(view));
    // The flag is false for listType 2 (the history) and true for 0 and 1.
    view->setItemDelegateForColumn(2, new FileTransferTableProgressBarDelegateV3(!history, parent));
    // In the upload and download lists column 3 stays with the view's default delegate.
    if (history)
        view->setItemDelegateForColumn(3, new FileTransferTableDatetimeDelegateV3(parent));
    auto *actions = new FileTransferTableActionGroupDelegateV3(!history, parent);
    view->setItemDelegateForColumn(4, actions);
    QObject::connect(actions, &FileTransferTableActionGroupDelegateV3::firstClicked, model,
                     &FileTransferTreeModelV3::firstClicked);
    QObject::connect(actions, &FileTransferTableActionGroupDelegateV3::secondClicked, model,
                     &FileTransferTreeModelV3::secondClicked);
    view->setModel(model);
}

FileTransferTreeModelV2 *installTransferDelegatesV2(QTreeView *view, int listType, QObject *parent)
{
    const bool history = listType == HistoryList;
    view->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Fixed sections cannot be dragged by the user; their widths change only through code.
    view->header()->setSectionResizeMode(QHeaderView::Fixed);
    // Each call adds a new model and new delegates under parent, where they stay until it is
    // destroyed.
    auto *model = new FileTransferTreeModelV2(listType, parent);
    auto *actions = new FileTransferTableActionGroupDelegateV2(!history, parent);
    QObject::connect(actions, &FileTransferTableActionGroupDelegateV2::firstClicked, model,
                     &FileTransferTreeModelV2::firstClicked);
    QObject::connect(actions, &FileTransferTableActionGroupDelegateV2::secondClicked, model,
                     &FileTransferTreeModelV2::secondClicked);
    view->setItemDelegateForColumn(1, new FileTransferFileNameDelegateV2(view));
    view->setItemDelegateForColumn(2, new FileTransferTableProgressBarDelegateV2(!history, parent));
    view->setItemDelegateForColumn(4, actions);
    view->setModel(model);
    return model;
}
