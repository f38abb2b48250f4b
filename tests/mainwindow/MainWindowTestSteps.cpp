/*
 * Steps for tests that work on an open main window: they find a row or a circle by its display
 * text, turn a row into its selection record, and prepare or judge plain values. No state is kept
 * here. selectItem and showCircle change what is selected in the window, while rowNamed only
 * reads. A lookup that finds nothing gives an empty value or false, so the caller has to check the
 * result.
 */
#include "MainWindowTestSteps.h"

#include "CircleDiskDialog.h"
#include "CircleResourceListModel.h"
#include "CloudDiskView.h"
#include "MainWindowTestKit.h"
#include "ui_CloudDiskWidget.h"

#include <QCryptographicHash>
#include <QFile>
#include <QListView>
#include <QSignalSpy>
#include <QVariantMap>

QByteArray md5Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An empty file still gives 32 hex digits, so an empty result means that the file could not be
    // opened.
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
}

QVariantList rights(const QStringList &codes)
{
    QVariantList list;
    for (const QString &code : codes)
        list.append(QVariantMap{{QStringLiteral("code"), code}});
    return list;
}

// A query as the devserver's request log gives it, by name.

QModelIndex rowNamed(const CircleDiskDialog &window, const QString &name)
{
    const CircleResourceListModel *rows = window._resourceModel;
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (rows->index(row, 0).data().toString().trimmed() == name)
            return rows->index(row, 0);
    }
    return {};
}

// The record the file list makes of a row, with the disk and the local folder filled in as
// the commands fill them.
tag_SELECTEDITEM selectItem(CircleDiskDialog &window, const QString &name, const QString &localDir)
{
    CloudDiskView *list = window._ui->_resourceListView;
    // The old selection goes before the spy is attached, so the signals counted below come from
    // the new selection alone.
    list->clearSelection();
    QSignalSpy records(list, &CloudDiskView::selectedFileItem);
    list->selectionModel()->select(rowNamed(window, name), QItemSelectionModel::Select);
    // The last signal holds the final selection. Without one, or with an empty list in it, the
    // caller gets a default record.
    if (records.isEmpty() || records.last().at(0).value<QList<tag_SELECTEDITEM>>().isEmpty())
        return {};
    tag_SELECTEDITEM item = records.last().at(0).value<QList<tag_SELECTEDITEM>>().first();
    item.circleId = window._currentCircleId;
    item.localDir = localDir;
    return item;
}

bool showCircle(CircleDiskDialog &window, const QString &name)
{
    for (QListView *list : {window._ui->_org_listView, window._ui->_group_listView}) {
        for (int row = 0; row < list->model()->rowCount(); ++row) {
            if (list->model()->index(row, 0).data().toString() == name) {
                list->setCurrentIndex(list->model()->index(row, 0));
                return MainWindowTestKit::waitForListing(window);
            }
        }
    }
    return false;
}

bool hasEnded(const FileTransferTask &task)
{
    // Paused counts as an end, so QueueLog::end returns for a paused transfer too, without using
    // up its 30 seconds.
    return task.state == FileTransferTask::Paused || FileTransferTask::isFinishedState(task.state);
}
