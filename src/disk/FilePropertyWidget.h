#pragma once

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The form of a bin item's properties: five caption and value rows (who made it and when,
// its size, who changed it last and when) split by a line, and the restore, delete and
// cancel buttons under a second line.
class FilePropertyWidget
{
public:
    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);

    QVBoxLayout *verticalLayout;
    QGridLayout *gridLayout;
    QLabel *label;
    QLabel *_creater_label;
    QLabel *label_3;
    QLabel *_createTime_label;
    QLabel *_fileSizeTip;
    QLabel *_fileSize_label;
    QFrame *line_9;
    QLabel *_lastModifier_tip;
    QLabel *_lastModifier_label;
    QLabel *_lastModifyTime_tip;
    QLabel *_lastModifyTime_label;
    QFrame *line_8;
    QHBoxLayout *horizontalLayout;
    QPushButton *_restoreFile_btn;
    QPushButton *_deleteFile_btn;
    QPushButton *_cancel_btn;
};
