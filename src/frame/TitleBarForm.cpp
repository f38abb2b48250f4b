/*
 * Builds the widget tree of the title bar in code: small helpers make the tabs, window buttons and
 * labels, and setupUi() nests them in layouts and sets the texts last. _rectWidget fills the bar
 * and holds a thin strip on the left and a column beside it. The column has the menu row on top, a
 * stretch below it, and a lower row with the sync strip and the roll strip. Each widget gets its
 * parent when it is made, so Qt deletes it with the bar. Object names matter as well as pointers,
 * because style sheets can select by them.
 */
#include "TitleBarForm.h"

#include "HasNewMsgToolButton.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QString tabStyle()
{
    // The checked state shares the hover colour, so the tab of the current page stays highlighted
    // after the pointer leaves it.
    return QStringLiteral("QToolButton{color:#ffffff;font:11pt \"微软雅黑\";border:none;}"
                          "QToolButton:hover,QToolButton:checked{background-color:#1760ac;}");
}

// A 26 x 26 picture as the button's face; the hover picture also stands for disabled.
QString windowButtonStyle(const QString &normal, const QString &hover, const QString &pressed)
{
    // The three-argument arg() fills the places in one pass: both uses of %2 get the hover
    // picture, and a percent sign inside a path is not taken for another place. The rules weigh
    // the same, so the later one wins; pressed has to follow hover because a button under a
    // pressed pointer is in both states.
    return QStringLiteral("QToolButton{border-image:url(%1);width:26px;height:26px;}"
                          "QToolButton:hover{border-image:url(%2);}"
                          "QToolButton:pressed{border-image:url(%3);}"
                          "QToolButton:disabled{border-image:url(%2);}")
        .arg(normal, hover, pressed);
}

QString imageButtonStyle(const QString &normal, const QString &hover, const QString &pressed)
{
    // Unlike windowButtonStyle(), this sets no size and no disabled picture, so the caller must
    // fix the button's size itself.
    return QStringLiteral("QToolButton{border-image:url(%1);}"
                          "QToolButton:hover{border-image:url(%2);}"
                          "QToolButton:pressed{border-image:url(%3);}")
        .arg(normal, hover, pressed);
}

HasNewMsgToolButton *makeTab(QWidget *parent, const char *name)
{
    auto *tab = new HasNewMsgToolButton(parent);
    tab->setObjectName(QString::fromLatin1(name));
    tab->setFixedSize(60, 32);
    // Needed for the checked rule of tabStyle() to take effect.
    tab->setCheckable(true);
    tab->setChecked(false);
    tab->setStyleSheet(tabStyle());
    return tab;
}

QToolButton *makeWindowButton(QWidget *parent, const char *name, const QString &base, const QString &normal,
                              const QString &hover, const QString &pressed)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(28, 28);
    button->setIconSize(QSize(26, 26));
    // A click on a window button leaves the keyboard focus where it was in the window.
    button->setFocusPolicy(Qt::NoFocus);
    // The base is a resource folder ending in a slash, and the three names are files in it:
    // ":/images/base/" and "icon_close_normal.png" give ":/images/base/icon_close_normal.png".
    button->setStyleSheet(windowButtonStyle(base + normal, base + hover, base + pressed));
    return button;
}

QLabel *makeLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

} // namespace

// To be called once for a bar: a widget takes only one layout, and a second call would build a
// second set of children.
void TitleBarForm::setupUi(QWidget *titleBar)
{
    titleBar->setObjectName(QStringLiteral("TitleBar"));
    titleBar->resize(630, 227);
    // An explicit minimum takes precedence over the one the layout works out. A parent layout can
    // therefore narrow the bar to 180 pixels although the vertical spacer below the menu row asks
    // for a width of 645.
    titleBar->setMinimumSize(180, 60);
    // Applies to the tool buttons inside the bar too; where a button's own sheet sets the same
    // property, the button's sheet wins.
    titleBar->setStyleSheet(QStringLiteral("QToolButton {\n\tbackground:transparent;\n}"));

    horizontalLayout_5 = new QHBoxLayout(titleBar);
    horizontalLayout_5->setObjectName(QStringLiteral("horizontalLayout_5"));
    horizontalLayout_5->setSpacing(0);
    // Without margins _rectWidget covers the whole bar, so its background reaches the edges and
    // TitleBar::startsDrag() accepts a press anywhere on it.
    horizontalLayout_5->setContentsMargins(0, 0, 0, 0);

    _rectWidget = new QWidget(titleBar);
    // TitleBar::setBackground() selects this widget by "#_rectWidget"; under another object name
    // the background picture would not be drawn.
    _rectWidget->setObjectName(QStringLiteral("_rectWidget"));
    horizontalLayout_3 = new QHBoxLayout(_rectWidget);
    horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
    horizontalLayout_3->setSpacing(0);
    horizontalLayout_3->setContentsMargins(0, 0, 0, 0);

    _highlight_label = makeLabel(_rectWidget, "_highlight_label");
    // A strip one pixel wide down the left edge; its minimum height equals the bar's own minimum
    // of 60.
    _highlight_label->setFixedWidth(1);
    _highlight_label->setMinimumHeight(60);
    _highlight_label->setStyleSheet(
        QStringLiteral("background-image: url(:/images/base/frame/frame_left_shadow.png);"));
    _highlight_label->setFrameShape(QFrame::NoFrame);
    _highlight_label->setFrameShadow(QFrame::Plain);
    _highlight_label->setScaledContents(true);
    _highlight_label->setAlignment(Qt::AlignCenter);
    _highlight_label->setMargin(0);
    horizontalLayout_3->addWidget(_highlight_label);

    // Made without a parent; it gets one when it is added to horizontalLayout_3 near the end.
    // Widgets put into it meanwhile already have _rectWidget or one of its children as parent.
    verticalLayout_2 = new QVBoxLayout();
    verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
    verticalLayout_2->setSpacing(6);

    _menuWidget = new QWidget(_rectWidget);
    _menuWidget->setObjectName(QStringLiteral("_menuWidget"));
    _menuWidget->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The row is as high as a tab, 32 pixels. The window buttons are 28 high and sit centred in
    // it, with 2 pixels above and below.
    _menuWidget->setFixedHeight(32);
    // Holds only until TitleBar::setBackground() is called, which replaces this sheet with its
    // own.
    _menuWidget->setStyleSheet(QStringLiteral("background-image: url();"));
    horizontalLayout = new QHBoxLayout(_menuWidget);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(0);
    horizontalLayout->setContentsMargins(0, 0, 0, 0);

    // The order of the addWidget() calls from here on is the order on screen from left to right.
    titleIconLabel = makeLabel(_menuWidget, "titleIconLabel");
    titleIconLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    titleIconLabel->setStyleSheet(QStringLiteral("border-image: url();"));
    titleIconLabel->setAlignment(Qt::AlignCenter);
    horizontalLayout->addWidget(titleIconLabel);

    titleLabel = makeLabel(_menuWidget, "titleLabel");
    // A palette holds its colours per state group. Active and inactive are both white, so the
    // title does not change when the window loses activation; only a disabled label turns grey.
    QPalette palette = titleLabel->palette();
    palette.setColor(QPalette::Active, QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(120, 120, 120));
    titleLabel->setPalette(palette);
    QFont titleFont = titleLabel->font();
    titleFont.setPointSize(10);
    titleLabel->setFont(titleFont);
    titleLabel->setStyleSheet(QStringLiteral("border-image: url();"));
    // Titles name files, folders and people from the server: never markup.
    titleLabel->setTextFormat(Qt::PlainText);
    horizontalLayout->addWidget(titleLabel);

    cloudDiskButton = makeTab(_menuWidget, "cloudDiskButton");
    horizontalLayout->addWidget(cloudDiskButton);
    syncDiskButton = makeTab(_menuWidget, "syncDiskButton");
    horizontalLayout->addWidget(syncDiskButton);
    chatButton = makeTab(_menuWidget, "chatButton");
    chatButton->setAutoRepeat(false);
    horizontalLayout->addWidget(chatButton);

    // Takes the spare width and so pushes the buttons after it to the right edge. With an
    // expanding policy 475 is only the preferred width, and the spacer shrinks in a narrow window.
    horizontalLayout->addItem(new QSpacerItem(475, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    dynamicButton = new QToolButton(_menuWidget);
    dynamicButton->setObjectName(QStringLiteral("dynamicButton"));
    // A face picture gives a tool button no size of its own: it takes the most it may.
    dynamicButton->setFixedHeight(32);
    dynamicButton->setMinimumWidth(32);
    dynamicButton->setMaximumWidth(32);
    dynamicButton->setFocusPolicy(Qt::NoFocus);
    dynamicButton->setStyleSheet(imageButtonStyle(QStringLiteral(":/images/clouddisk/cloud_dynamic_normal.png"),
                                                  QStringLiteral(":/images/clouddisk/cloud_dynamic_hover.png"),
                                                  QStringLiteral(":/images/clouddisk/cloud_dynamic_pressed.png")));
    horizontalLayout->addWidget(dynamicButton);

    menuButton = new QToolButton(_menuWidget);
    menuButton->setObjectName(QStringLiteral("menuButton"));
    // Equal minimum and maximum fix the size, as the face picture gives the button none.
    menuButton->setMinimumSize(32, 32);
    menuButton->setMaximumSize(32, 32);
    menuButton->setFocusPolicy(Qt::NoFocus);
    menuButton->setStyleSheet(imageButtonStyle(QStringLiteral(":/images/clouddisk/cloud_menu_normal.png"),
                                               QStringLiteral(":/images/clouddisk/cloud_menu_hover.png"),
                                               QStringLiteral(":/images/clouddisk/cloud_menu_pressed.png")));
    horizontalLayout->addWidget(menuButton);

    // The setup button takes its pictures from the login folder, the other three window buttons
    // from the base folder.
    const QString login = QStringLiteral(":/images/login/");
    const QString base = QStringLiteral(":/images/base/");
    setupButton = makeWindowButton(_menuWidget, "setupButton", login, QStringLiteral("network_proxy.png"),
                                   QStringLiteral("network_proxy_hover.png"),
                                   QStringLiteral("network_proxy_pressed.png"));
    horizontalLayout->addWidget(setupButton);
    minimizeButton = makeWindowButton(_menuWidget, "minimizeButton", base, QStringLiteral("icon_minimum_normal.png"),
                                      QStringLiteral("icon_minimum_hover.png"),
                                      QStringLiteral("icon_minimum_pressed.png"));
    horizontalLayout->addWidget(minimizeButton);
    maximizeButton = makeWindowButton(_menuWidget, "maximizeButton", base, QStringLiteral("icon_max_normal.png"),
                                      QStringLiteral("icon_max_hover.png"), QStringLiteral("icon_max_pressed.png"));
    horizontalLayout->addWidget(maximizeButton);
    closeButton = makeWindowButton(_menuWidget, "closeButton", base, QStringLiteral("icon_close_normal.png"),
                                   QStringLiteral("icon_close_hover.png"), QStringLiteral("icon_close_pressed.png"));
    horizontalLayout->addWidget(closeButton);

    verticalLayout_2->addWidget(_menuWidget);
    // Takes spare height, so the menu row stays at the top even when both strips of the lower row
    // are hidden.
    verticalLayout_2->addItem(new QSpacerItem(645, 13, QSizePolicy::Minimum, QSizePolicy::Expanding));

    // The lower row: the sync strip on the left and the roll strip on the right. TitleBar hides or
    // shows each of them as a whole, and a hidden one gives its room to the other.
    horizontalLayout_4 = new QHBoxLayout();
    horizontalLayout_4->setObjectName(QStringLiteral("horizontalLayout_4"));
    horizontalLayout_4->setSpacing(6);

    _syncDiskWidget = new QWidget(_rectWidget);
    _syncDiskWidget->setObjectName(QStringLiteral("_syncDiskWidget"));
    _syncDiskWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    _syncDiskWidget->setStyleSheet(QString());
    horizontalLayout_2 = new QHBoxLayout(_syncDiskWidget);
    horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
    horizontalLayout_2->setSpacing(6);
    horizontalLayout_2->setContentsMargins(30, 0, 0, 15);

    label = makeLabel(_syncDiskWidget, "label");
    label->setPixmap(QPixmap(QStringLiteral(":/images/clouddisk/cloud_sync_gif.png")));
    // The picture is stretched to the size the layout gives the label.
    label->setScaledContents(true);
    horizontalLayout_2->addWidget(label);

    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(6);
    verticalLayout->setContentsMargins(0, 20, 0, 20);
    _syncResult_label = makeLabel(_syncDiskWidget, "_syncResult_label");
    QFont resultFont(QStringLiteral("微软雅黑"), 18);
    resultFont.setBold(false);
    _syncResult_label->setFont(resultFont);
    // A font in a style sheet overrides one set by setFont(), so a new size or family has to be
    // written here to show.
    _syncResult_label->setStyleSheet(QStringLiteral("color:#ffffff;font:18pt \"微软雅黑\";"));
    verticalLayout->addWidget(_syncResult_label);
    _syncDate_label = makeLabel(_syncDiskWidget, "_syncDate_label");
    _syncDate_label->setStyleSheet(QStringLiteral("color:#ffffff;font-family:\"微软雅黑\";"));
    verticalLayout->addWidget(_syncDate_label);
    horizontalLayout_2->addLayout(verticalLayout);

    // Separates the sync texts on the left from the button and the labels after it, which move to
    // the right.
    horizontalLayout_2->addItem(new QSpacerItem(17, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));

    _circleSyncBtn = new QToolButton(_syncDiskWidget);
    _circleSyncBtn->setObjectName(QStringLiteral("_circleSyncBtn"));
    _circleSyncBtn->setFocusPolicy(Qt::NoFocus);
    // The radius of 25 is half the fixed height of 50, which makes the ends of the button half
    // circles. Change the two together.
    _circleSyncBtn->setStyleSheet(QStringLiteral(
        "QToolButton{min-width:180px;max-width:180px;min-height:50px;max-height:50px;font:20pt \"宋体\";"
        "color:#ffffff;background-color:rgb(0, 162, 243);border-radius:25px;}"));
    horizontalLayout_2->addWidget(_circleSyncBtn);
    // This label and _syncDetail_label get no text from retranslateUi(); they stay blank until a
    // window sets one through the form.
    _dealConflict_label = makeLabel(_syncDiskWidget, "_dealConflict_label");
    horizontalLayout_2->addWidget(_dealConflict_label);
    _syncDetail_label = makeLabel(_syncDiskWidget, "_syncDetail_label");
    horizontalLayout_2->addWidget(_syncDetail_label);
    // A fixed width, unlike the spacer before the button: it keeps 70 pixels free at the right end
    // of the strip however wide the window is.
    horizontalLayout_2->addItem(new QSpacerItem(70, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    horizontalLayout_4->addWidget(_syncDiskWidget);

    _rollWidget = new QWidget(_rectWidget);
    _rollWidget->setObjectName(QStringLiteral("_rollWidget"));
    _rollWidget->setMinimumSize(0, 0);
    _rollWidget->setStyleSheet(QString());
    horizontalLayout_7 = new QHBoxLayout(_rollWidget);
    horizontalLayout_7->setObjectName(QStringLiteral("horizontalLayout_7"));
    horizontalLayout_7->setSpacing(0);
    horizontalLayout_7->setContentsMargins(0, 0, 12, 0);
    // Pushes the roll button to the right, where the layout's margin keeps it 12 pixels from the
    // edge.
    horizontalLayout_7->addItem(new QSpacerItem(29, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    _titleRollBtn = new QToolButton(_rollWidget);
    _titleRollBtn->setObjectName(QStringLiteral("_titleRollBtn"));
    _titleRollBtn->setAutoRaise(false);
    _titleRollBtn->setStyleSheet(QStringLiteral(
        "QToolButton{min-width:60px;max-width:60px;min-height:25px;max-height:25px;color:#676767;"
        "font-family:\"微软雅黑\";border:none;background-color:#ffffff;}"
        "QToolButton:hover{color:#2673c5;}"));
    horizontalLayout_7->addWidget(_titleRollBtn);
    horizontalLayout_4->addWidget(_rollWidget);

    // Adding the inner layouts to the outer ones gives them their owner, and with it their place
    // in _rectWidget.
    verticalLayout_2->addLayout(horizontalLayout_4);
    horizontalLayout_3->addLayout(verticalLayout_2);
    horizontalLayout_5->addWidget(_rectWidget);

    // Comes last because it writes to widgets from the whole tree, which must exist by then.
    retranslateUi(titleBar);
}

// Sets the starting texts, with the Chinese source text shown when no translation for the
// "TitleBar" context is found. A later call would also overwrite a title given through
// TitleBar::setTitle() and a sync result set meanwhile, so the caller would have to set those
// again. The picture buttons have no text to set.
void TitleBarForm::retranslateUi(QWidget *)
{
    titleLabel->setText(QCoreApplication::translate("TitleBar", "标题"));
    cloudDiskButton->setText(QCoreApplication::translate("TitleBar", "云盘"));
    syncDiskButton->setText(QCoreApplication::translate("TitleBar", "同步盘"));
    chatButton->setText(QCoreApplication::translate("TitleBar", "聊天"));
    _syncResult_label->setText(QCoreApplication::translate("TitleBar", "已同步完成"));
    _circleSyncBtn->setText(QCoreApplication::translate("TitleBar", "立即同步"));
    _titleRollBtn->setText(QCoreApplication::translate("TitleBar", "ⅴ 收起"));
}
