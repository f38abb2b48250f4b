#pragma once

class FileTransferTreeViewV2;
class QTabWidget;
class QVBoxLayout;
class QWidget;

// The widgets of the transfer manager dialog, built the way a designer form builds them: a
// tab widget with the upload, download and history lists.
class FileTransferDialogForm
{
public:
    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);

    QVBoxLayout *verticalLayout = nullptr;
    QTabWidget *_tabWidget = nullptr;
    QWidget *_tabUp = nullptr;
    QWidget *_tabDown = nullptr;
    QWidget *_tabFinished = nullptr;
    FileTransferTreeViewV2 *_tableViewUp = nullptr;
    FileTransferTreeViewV2 *_tableViewDown = nullptr;
    FileTransferTreeViewV2 *_tableViewFinished = nullptr;
};
