#pragma once

#include "AbstractHTTPRequestItemModel.h"
#include "BaseDialog.h"

#include <memory>

class CSActionFlowTableModel;
class CircleDiskActionFlowWidget;
class DirsAndFilesTransferDown;

// The activity feed of the user's circles and shares ("动态"), newest first, page by page.
// Following a row's link downloads its file or folder into a folder the user chooses. The
// window closes itself when the first page is empty or a page cannot be loaded.
class CircleDiskActionFlowDialog : public BaseDialog
{
    Q_OBJECT
public:
    explicit CircleDiskActionFlowDialog(QWidget *parent = nullptr);
    ~CircleDiskActionFlowDialog() override;

    CSActionFlowTableModel *model() const { return _model; }

public slots:
    void modelDidFinishLoad(AbstractHTTPRequestItemModelWP model);
    void modelDidFailLoad(AbstractHTTPRequestItemModelWP model, HTTPErrorSP error);
    // link: the row number of the record whose object is downloaded.
    void rowLinkActivated(const QString &link);
    void allInTransferQueue(int count);
    void anyFailed(const HTTPErrorSP &error);
    void showMoreDynamic();

private:
    std::unique_ptr<CircleDiskActionFlowWidget> ui;
    CSActionFlowTableModel *_model; // child of the dialog
    std::unique_ptr<DirsAndFilesTransferDown> _downloader;
};
