#pragma once

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// The name dialog's form: the name field, the red tip under it and the button strip.
class CreateFolderWidget
{
public:
    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);

    QVBoxLayout *verticalLayout_2;
    QVBoxLayout *verticalLayout;
    QLineEdit *_folderNamelineEdit;
    QLabel *_information;
    QWidget *widget_6;
    QHBoxLayout *horizontalLayout_3;
    QPushButton *_okButton;
    QPushButton *CancelButton;
};
