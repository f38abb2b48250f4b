#pragma once

class BrowserHost;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

// The form of the file preview: three pages (the server's preview page, a scrollable image,
// an empty web page shown until one of the others is chosen) over a bar of three buttons:
// edit, rotate and open with.
class FilePreviewWidget
{
public:
    void setupUi(QWidget *form);
    void retranslateUi(QWidget *form);

    QVBoxLayout *verticalLayout;
    QStackedWidget *_stackedWidget;
    QWidget *page;
    QVBoxLayout *verticalLayout_2;
    // The two web views; null when the build has no web engine (an empty widget stands in).
    BrowserHost *_axWidget;
    QWidget *page_2;
    QVBoxLayout *verticalLayout_3;
    QScrollArea *scrollArea;
    QWidget *scrollAreaWidgetContents;
    QVBoxLayout *verticalLayout_4;
    QLabel *_image_label;
    QWidget *page_3;
    QVBoxLayout *verticalLayout_5;
    BrowserHost *_webView;
    QHBoxLayout *horizontalLayout;
    QSpacerItem *horizontalSpacer;
    QWidget *widget;
    QHBoxLayout *horizontalLayout_2;
    QPushButton *_fileEditBtn;
    QPushButton *_rotateBtn;
    QPushButton *_openMethodBtn;
    QSpacerItem *horizontalSpacer_2;
};
