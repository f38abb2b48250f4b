#pragma once

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The form of the sync folder chooser (330 x 184).
class ChangeSyncFolderWidget
{
public:
    void setupUi(QWidget *form);

    QLabel *label = nullptr;
    QLineEdit *_pathEdit = nullptr;
    QPushButton *_changePathButton = nullptr;
    QLabel *_tip_label = nullptr;
    QPushButton *_okButton = nullptr;
    QPushButton *CancelButton = nullptr;
};
