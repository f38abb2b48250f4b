/*
 * Names the title bar's widgets and layouts as public pointers, so that code holding the form
 * reaches them directly. The pointers have no initial values here, so none may be followed before
 * setupUi has assigned it. The widget classes are only forward-declared: a file that calls into
 * one of them includes that class's own header.
 */
#pragma once

class HasNewMsgToolButton;
class QHBoxLayout;
class QLabel;
class QToolButton;
class QVBoxLayout;
class QWidget;

// The title bar's widgets, built the way a designer form builds them; the frame dialog and
// the main window reach them by these names.
class TitleBarForm
{
public:
    void setupUi(QWidget *titleBar);
    void retranslateUi(QWidget *titleBar);

    QHBoxLayout *horizontalLayout_5;
    QWidget *_rectWidget;
    QHBoxLayout *horizontalLayout_3;
    QLabel *_highlight_label;
    QVBoxLayout *verticalLayout_2;
    QWidget *_menuWidget;
    QHBoxLayout *horizontalLayout;
    QLabel *titleIconLabel;
    QLabel *titleLabel;
    HasNewMsgToolButton *cloudDiskButton;
    HasNewMsgToolButton *syncDiskButton;
    HasNewMsgToolButton *chatButton;
    QToolButton *dynamicButton;
    QToolButton *menuButton;
    QToolButton *setupButton;
    QToolButton *minimizeButton;
    QToolButton *maximizeButton;
    QToolButton *closeButton;
    QHBoxLayout *horizontalLayout_4;
    QWidget *_syncDiskWidget;
    QHBoxLayout *horizontalLayout_2;
    QLabel *label;
    QVBoxLayout *verticalLayout;
    QLabel *_syncResult_label;
    QLabel *_syncDate_label;
    QToolButton *_circleSyncBtn;
    QLabel *_dealConflict_label;
    QLabel *_syncDetail_label;
    // The main window's cloudDiskBtnClicked shows this only while the transfer list is taller than
    // the disk widget.
    QWidget *_rollWidget;
    QHBoxLayout *horizontalLayout_7;
    QToolButton *_titleRollBtn;
};
