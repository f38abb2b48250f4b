#pragma once

class CSActionFlowTableView;
class QVBoxLayout;
class QWidget;

// The form of the activity feed: the feed's table alone, filling the window.
class CircleDiskActionFlowWidget
{
public:
    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);

    QVBoxLayout *verticalLayout;
    CSActionFlowTableView *_tableView;
};
