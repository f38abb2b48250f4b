#pragma once

class QFrame;
class QHBoxLayout;
class QListView;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The widgets of the tray's message list, built the way a designer form builds them.
class TrayMessageForm
{
public:
    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);

    QVBoxLayout *verticalLayout;
    QListView *_trayMessageView;
    QFrame *_separetor;
    QListView *_uploadView;
    QListView *_downloadView;
    QHBoxLayout *buttonLayout;
    QToolButton *_ignoreAllButton;
    QToolButton *_checkAllButton;
};
