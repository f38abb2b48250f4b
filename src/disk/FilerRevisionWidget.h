#pragma once

class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QTableView;
class QVBoxLayout;
class QWidget;

// The form of the version history: the count of versions and the restore, download and
// delete buttons above the table of versions.
class FilerRevisionWidget
{
public:
    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);

    QVBoxLayout *verticalLayout;
    QHBoxLayout *horizontalLayout_4;
    QLabel *_label;
    QPushButton *_restoreButton;
    QPushButton *_downloadButton;
    QPushButton *_deleteButton;
    QFrame *line;
    QTableView *_historyDetailView;
};
