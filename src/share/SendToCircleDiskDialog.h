#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseDialog.h"
#include "CircleResourceRest.h"

#include <QModelIndex>
#include <QStringList>

#include <memory>

class CircleListModel;
class CircleResourceListModel;
class QListView;

namespace Ui {
class SendtoCircleDiskWidget;
}

// "发送到": sends items of the sync folder to a folder of a circle disk. The left column lists
// the user's organisation and group circles (one circle chosen across both lists), the right
// one browses the chosen circle's folders; "确 定" asks the server to copy the items, which it
// holds already, into the folder shown. Opened modally, without a parent, by the file
// manager's "send" command and its side panel.
class SendToCircleDiskDialog : public BaseDialog
{
    Q_OBJECT

public:
    // One server id per item path (relative to the sync folder, in the stored "\a\b" form); an
    // item not synced yet comes with an empty id.
    SendToCircleDiskDialog(const QStringList &itemIds, const QStringList &itemPaths, QWidget *parent);
    ~SendToCircleDiskDialog() override;

    // The left column shows its scroll bar only while the mouse is over it.
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The two lists as the caller gave them.
    const QStringList &itemIds() const { return _itemIds; }
    const QStringList &itemPaths() const { return _itemPaths; }

protected:
    void showEvent(QShowEvent *event) override;

protected slots:
    void systemCircleModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void userCircleModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void circleModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);
    void resourceModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void resourceModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);
    void circleCurrentChanged(const QModelIndex &current, const QModelIndex &previous);
    void backToParentFolder();
    void updateCurrentFolder();
    void jumpToItemFolder(int index);
    void sureButtonClick();
    void resourceListViewActivated(const QModelIndex &index);
    void sendActionDidFinished(CircleResourceRest::Action action);
    void sendActionDidFailed(CircleResourceRest::Action action, HTTPErrorSP error);

private:
    void showCurrentFolder();
    // After a folder listing ended, well or not: the navigation is usable again.
    void endFolderLoading();
    // A circle list is never lower than 32 px per circle; it does not shrink.
    static void growToRows(QListView *view, int rows);

    std::unique_ptr<Ui::SendtoCircleDiskWidget> _ui;
    CircleListModel *_systemCircleModel = nullptr;
    CircleListModel *_userCircleModel = nullptr;
    std::unique_ptr<CircleResourceListModel> _resourceModel;
    CircleResourceRest *_rest = nullptr;
    QString _circleId;
    // The path from the circle's root ("-1", named after the circle) to the folder shown.
    QStringList _folderIds;
    QStringList _folderNames;
    const QStringList _itemIds;
    const QStringList _itemPaths;
    // A send is on its way: "确 定" stays disabled until it fails.
    bool _sending = false;
};
