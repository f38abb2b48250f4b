#pragma once

#include "BaseDialog.h"

#include <memory>

class FileTransferDialogForm;
class FileTransferTreeModelV2;
class QPushButton;

// The stand-alone transfer manager "上传下载": uploads, downloads and the history on three
// tabs. The upload and download tabs share a start/pause-all button that reads what it will
// do (pause while some transfer runs); the history tab has a clear button instead. Registered
// in the window registry as "FileTransferDialogV2" with its "tab".
class FileTransferDialogV2 : public BaseDialog
{
    Q_OBJECT
public:
    explicit FileTransferDialogV2(QWidget *parent = nullptr);
    ~FileTransferDialogV2() override;

    // 0 uploads, 1 downloads, 2 history.
    void setCurrentTab(int tab);
    int currentTab() const;
    void refreshAllTasksButton(bool running);

    QPushButton *clearButton() const { return _clearButton; }
    QPushButton *allTasksButton() const { return _allTasksButton; }
    FileTransferTreeModelV2 *uploadModel() const { return _uploadModel; }
    FileTransferTreeModelV2 *downloadModel() const { return _downloadModel; }
    FileTransferTreeModelV2 *historyModel() const { return _historyModel; }

protected slots:
    void resizeEvent(QResizeEvent *event) override;
    void tabChanged(int index);
    void finishTabDataChanged();
    void allTasksPausedOrExecute();
    void updateAllTakesState(int running);
    void delayHandle();

private:
    // Whether the session's queue runs a loader; false (logged) without a queue.
    static bool queueRuns();
    void moveButtons();

    std::unique_ptr<FileTransferDialogForm> _form;
    QPushButton *_clearButton;
    QPushButton *_allTasksButton;
    FileTransferTreeModelV2 *_uploadModel;
    FileTransferTreeModelV2 *_downloadModel;
    FileTransferTreeModelV2 *_historyModel;
    bool _running = false;
    // From a click on the start/pause-all button until delayHandle: the button stays disabled
    // whatever the lists announce meanwhile.
    bool _settling = false;
};
