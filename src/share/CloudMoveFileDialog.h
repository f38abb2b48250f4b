#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseDialog.h"

#include <QStringList>

#include <memory>

class CloudMoveFileModel;
namespace Ui {
class CloudMoveFileWidget;
}

// "转存至": picks a folder of the user's own disk as the target of a copy. The caller's three
// values (the item to copy, its kind and whether it comes from a share) go back unchanged
// with the chosen folder's id; the copy itself is the caller's.
class CloudMoveFileDialog : public BaseDialog
{
    Q_OBJECT
public:
    CloudMoveFileDialog(QString objectId, const int &objectKind, bool fromShare, QWidget *parent);
    ~CloudMoveFileDialog() override;

signals:
    void selectFolder(QString objectId, int objectKind, bool fromShare, QString folderId);

public slots:
    void resourceModelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void resourceModelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);
    void resourceListViewActivated(const QModelIndex &index);
    void backToParentFolder();
    void jumpToItemFolder(int position);
    void sendSelectFolder();

private:
    void showCurrentFolder();
    // After a listing ended, well or not: the path may be used again.
    void endLoading();

    std::unique_ptr<Ui::CloudMoveFileWidget> _ui;
    CloudMoveFileModel *_model;
    QStringList _folderIds;   // from the root ("-1") to the folder shown
    QStringList _folderNames; // the same folders' names, for the address bar
    QString _objectId;
    int _objectKind;
    bool _fromShare;
    bool _chosen = false; // a folder was chosen: the dialog is closing
};
