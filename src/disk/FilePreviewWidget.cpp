/*
 * Builds the preview form by hand: a stack of three pages above a centred bar of buttons. setupUi
 * creates the widgets from the outside in, hangs each page in the stack, and fills in the texts
 * through retranslateUi once the buttons exist. The pages are told apart by their index alone, so
 * the order in which they are added matters to whoever switches them. Some object names matter
 * too, because the bar's style sheet finds its targets by them.
 */
#include "FilePreviewWidget.h"

#include "BrowserHost.h"
#include "DiskLook.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The context string is half of the lookup key, so it must match the one in the translation files.
// Without a match Qt returns the source text, and the Chinese literals are shown as written.
QString translated(const char *text)
{
    return QCoreApplication::translate("FilePreviewWidget", text);
}

// Passing the widget to the constructor installs the layout on it. Zero spacing and margins let
// the content reach the page's edges.
QVBoxLayout *tightColumn(QWidget *widget, const char *name)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setObjectName(QString::fromLatin1(name));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    return layout;
}

// A web view on its page; an empty widget keeps the page's place in a build without one.
BrowserHost *addBrowser(QWidget *page, QVBoxLayout *layout, const char *name)
{
    // The result may be null, and that null is what the caller gets back, not the placeholder put
    // into the layout. Test the returned pointer before using it.
    BrowserHost *browser = BrowserHost::create(page);
    QWidget *shown = browser ? static_cast<QWidget *>(browser) : new QWidget(page);
    shown->setObjectName(QString::fromLatin1(name));
    layout->addWidget(shown);
    return browser;
}

// The 28 px height equals the bar's fixed height, so change both together. Without a focus policy,
// a click leaves the keyboard focus where it was.
QPushButton *makeButton(QWidget *bar, const char *name, int width)
{
    auto *button = new QPushButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(width, 28);
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

} // namespace

void FilePreviewWidget::setupUi(QWidget *form)
{
    gAppInitDiskPictures();
    // A name that the caller has already given the form is kept.
    if (form->objectName().isEmpty())
        form->setObjectName(QStringLiteral("FilePreviewWidget"));
    form->resize(584, 449);
    form->setMinimumSize(300, 210);
    form->setStyleSheet(QStringLiteral("QLabel{font:9pt \"微软雅黑\";color:#85888a;}"));

    verticalLayout = new QVBoxLayout(form);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(2);
    verticalLayout->setContentsMargins(1, 2, 1, 2);

    _stackedWidget = new QStackedWidget(form);
    _stackedWidget->setObjectName(QStringLiteral("_stackedWidget"));

    // The pages are made without a parent; the stack takes ownership of each in addWidget.
    page = new QWidget();
    page->setObjectName(QStringLiteral("page"));
    verticalLayout_2 = tightColumn(page, "verticalLayout_2");
    _axWidget = addBrowser(page, verticalLayout_2, "_axWidget");
    _stackedWidget->addWidget(page);

    page_2 = new QWidget();
    page_2->setObjectName(QStringLiteral("page_2"));
    verticalLayout_3 = tightColumn(page_2, "verticalLayout_3");
    scrollArea = new QScrollArea(page_2);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    // The contents follow the size of the viewport, and scroll bars appear once the image label
    // needs more room than that.
    scrollArea->setWidgetResizable(true);
    scrollArea->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical{width:12px;background:transparent;}"
        "QScrollBar::handle:vertical{min-height:20px;background:#c9cdd1;border-radius:3px;}"));
    scrollAreaWidgetContents = new QWidget();
    scrollAreaWidgetContents->setObjectName(QStringLiteral("scrollAreaWidgetContents"));
    verticalLayout_4 = tightColumn(scrollAreaWidgetContents, "verticalLayout_4");
    _image_label = new QLabel(scrollAreaWidgetContents);
    _image_label->setObjectName(QStringLiteral("_image_label"));
    verticalLayout_4->addWidget(_image_label);
    // The contents already have their layout here. Qt requires this order: a layout added after
    // setWidget would leave the contents invisible.
    scrollArea->setWidget(scrollAreaWidgetContents);
    verticalLayout_3->addWidget(scrollArea);
    _stackedWidget->addWidget(page_2);

    page_3 = new QWidget();
    page_3->setObjectName(QStringLiteral("page_3"));
    verticalLayout_5 = tightColumn(page_3, "verticalLayout_5");
    _webView = addBrowser(page_3, verticalLayout_5, "_webView");
    if (_webView)
        _webView->setContextMenuPolicy(Qt::NoContextMenu);
    _stackedWidget->addWidget(page_3);
    verticalLayout->addWidget(_stackedWidget);

    horizontalLayout = new QHBoxLayout();
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    // This spacer and its twin behind the bar both expand, so they share the spare width equally
    // and keep the bar in the middle.
    horizontalSpacer = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer);
    widget = new QWidget(form);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setFixedHeight(28);
    // The plain widget then draws its background through the style, which paints the border and
    // image of the sheet below.
    widget->setAttribute(Qt::WA_StyledBackground, true);
    // #widget and #_fileEditBtn match object names, so renaming either object silently drops its
    // rule. The QPushButton rules reach all three buttons because they are children of this bar.
    widget->setStyleSheet(QStringLiteral(
        "#widget{border:1px solid white;border-image:url(:/images/clouddisk/action_result.png);}"
        "QPushButton{color:white;font:9pt \"微软雅黑\";border:none;background:transparent;}"
        "QPushButton:hover{background:rgba(255,255,255,40);}"
        "#_fileEditBtn{border-right:1px solid white;}"));
    horizontalLayout_2 = new QHBoxLayout(widget);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(0);
    horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
    // The buttons sit edge to edge: 75 + 30 + 75 = 180 px.
    _fileEditBtn = makeButton(widget, "_fileEditBtn", 75);
    _rotateBtn = makeButton(widget, "_rotateBtn", 30);
    _rotateBtn->setIcon(QIcon(QStringLiteral(":/images/clouddisk/file_preview_rotate.png")));
    _rotateBtn->setIconSize(QSize(30, 28));
    _openMethodBtn = makeButton(widget, "_openMethodBtn", 75);
    horizontalLayout_2->addWidget(_fileEditBtn);
    horizontalLayout_2->addWidget(_rotateBtn);
    horizontalLayout_2->addWidget(_openMethodBtn);
    horizontalLayout->addWidget(widget);
    horizontalSpacer_2 = new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
    horizontalLayout->addItem(horizontalSpacer_2);
    verticalLayout->addLayout(horizontalLayout);

    retranslateUi(form);
    // Indices follow the addWidget calls: 0 is page, 1 is page_2 and 2 is page_3. A page inserted
    // earlier would shift this number.
    _stackedWidget->setCurrentIndex(2);
}

// Needs the buttons made by setupUi, and can be run again after a change of language. The rotate
// button has only its icon, so its meaning is carried by the tooltip.
void FilePreviewWidget::retranslateUi(QWidget *form)
{
    form->setWindowTitle(translated("Form"));
    _fileEditBtn->setText(translated("编辑"));
    _fileEditBtn->setToolTip(translated("编辑"));
    _rotateBtn->setText(QString());
    _rotateBtn->setToolTip(translated("向右旋转90度"));
    _openMethodBtn->setText(translated("打开方式"));
    _openMethodBtn->setToolTip(translated("打开方式"));
}
