/*
 * Builds the sign-in form in code: setupUi() creates one stacked widget, asks a private builder
 * for each of the five pages and adds the pages in the order of the Page enum. Each builder
 * creates its page without a parent, stores the widgets that the dialog needs in public pointers
 * and returns the page, which the stack then adopts. The Qt parent tree therefore owns every
 * widget, and the pointers are valid only between setupUi() and the destruction of the form. No
 * signal is connected here and apart from fixed texts no content is filled in, so behaviour
 * belongs to the user of the pointers.
 */
#include "LoginWidget.h"

#include "CloudDiskComboBox.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// The edit draws no border or background of its own, because iconField() puts it in a row that
// draws the line below it.
const QString kFieldStyle = QStringLiteral("QLineEdit { color: #182f3c; font-size: 14px; border: none; "
                                           "background: transparent; }");
// The order of the states matters: a pressed button is usually hovered too, and between equally
// specific rules the later one wins. With :hover after :pressed, the pressed image would not show
// under the mouse.
const QString kButtonStyle = QStringLiteral(
    "QPushButton { border-image: url(:/images/base/bg_button_normal.png); color: white; }"
    "QPushButton:hover { border-image: url(:/images/base/bg_button_hover.png); }"
    "QPushButton:pressed { border-image: url(:/images/base/bg_button_pressed.png); }"
    "QPushButton:disabled { border-image: url(:/images/base/bg_disabled_button.png); }");
// There is no :disabled rule, so a disabled button of this style has no image of its own for that
// state, unlike one with kButtonStyle.
const QString kCommonButtonStyle = QStringLiteral(
    "QPushButton { border-image: url(:/images/base/bg_common_normal.png); color: #333333; }"
    "QPushButton:hover { border-image: url(:/images/base/bg_common_hover.png); }"
    "QPushButton:pressed { border-image: url(:/images/base/bg_common_pressed.png); }");

// The fixed 95 x 28 size lets buttons of both styles line up in one row. The name is read as
// Latin-1, so it must stay plain ASCII or Latin-1 text.
QPushButton *smallButton(const QString &text, const char *name, bool primary, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedSize(95, 28);
    button->setStyleSheet(primary ? kButtonStyle : kCommonButtonStyle);
    return button;
}

// An input line with its icon on the left and a thin rule below.
QWidget *iconField(const QString &icon, QLineEdit *edit, QWidget *parent)
{
    auto *row = new QWidget(parent);
    // The edit must have its object name before it is passed in, since the row's name is derived
    // from it: "_usernameEdit" gives "_usernameEdit_row". Two unnamed edits would produce rows
    // with the same name.
    row->setObjectName(edit->objectName() + QStringLiteral("_row"));
    // The #name selector limits the border to the row itself. A plain "border-bottom" would be
    // inherited by the icon label and the edit as well.
    row->setStyleSheet(QStringLiteral("#%1 { border-bottom: 1px solid #c3dae9; }").arg(row->objectName()));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(8);
    auto *iconLabel = new QLabel(row);
    iconLabel->setPixmap(QPixmap(icon));
    iconLabel->setFixedSize(18, 18);
    layout->addWidget(iconLabel);
    layout->addWidget(edit);
    edit->setParent(row);
    return row;
}

} // namespace

// Call it once, on a form that has no layout yet; until then all the public pointers are null.
void LoginWidget::setupUi(QWidget *form)
{
    form->setObjectName(QStringLiteral("loginWidget"));
    form->resize(318, 300);
    form->setMinimumSize(300, 210);
    // These limits clamp later resizes too: resize(400, 350) still gives 318 x 300 unless the
    // caller changes the maximum first.
    form->setMaximumSize(318, 300);
    _stackedDialog = new QStackedWidget(form);
    _stackedDialog->setObjectName(QStringLiteral("_stackedDialog"));
    // The position in this sequence is the page's index, so it must match LoginWidget::Page. The
    // first page added also becomes the current one, which is why the form opens on the login
    // page.
    _stackedDialog->addWidget(buildLoginPage());
    _stackedDialog->addWidget(buildProgressPage());
    _stackedDialog->addWidget(buildVersionPage());
    _stackedDialog->addWidget(buildNetworkPage());
    _stackedDialog->addWidget(buildCompanyPage());
    auto *layout = new QVBoxLayout(form);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_stackedDialog);
}

QWidget *LoginWidget::buildLoginPage()
{
    auto *page = new QWidget;
    _usernameEdit = new QLineEdit(page);
    _usernameEdit->setObjectName(QStringLiteral("_usernameEdit"));
    _usernameEdit->setPlaceholderText(QStringLiteral("请输入邮箱/手机号码"));
    _passwordEdit = new QLineEdit(page);
    _passwordEdit->setObjectName(QStringLiteral("_passwordEdit"));
    _passwordEdit->setPlaceholderText(QStringLiteral("请输入密码"));
    // Text beyond 12 characters is cut off, whether it is typed, pasted or set by code.
    _passwordEdit->setMaxLength(12);
    _passwordEdit->setEchoMode(QLineEdit::Password);
    // The edit's own right-click menu does not open; the event goes to the parent widget instead.
    // Keyboard shortcuts are not affected.
    _passwordEdit->setContextMenuPolicy(Qt::NoContextMenu);
    for (QLineEdit *edit : {_usernameEdit, _passwordEdit}) {
        edit->setFixedHeight(32);
        edit->setStyleSheet(kFieldStyle);
        edit->setFocusPolicy(Qt::StrongFocus);
    }
    _savePwdCheckBox = new QCheckBox(QStringLiteral("自动登录"), page);
    _savePwdCheckBox->setObjectName(QStringLiteral("_savePwdCheckBox"));
    // Tab reaches the box, but a mouse click on it leaves the focus in the edit where the user was
    // typing.
    _savePwdCheckBox->setFocusPolicy(Qt::TabFocus);
    _autoLoginNotice = new QLabel(QStringLiteral("无法保持自动登录"), page);
    _autoLoginNotice->setObjectName(QStringLiteral("_autoLoginNotice"));
    _autoLoginNotice->setToolTip(QStringLiteral("本机现在无法安全地保存密码，下次启动仍需输入密码。"));
    _autoLoginNotice->setStyleSheet(QStringLiteral("color: #ff0000"));
    // An explicitly hidden child stays hidden when its page is shown, so the notice appears only
    // after a call that shows it.
    _autoLoginNotice->hide();
    _loginButton = new QPushButton(QStringLiteral("登录"), page);
    _loginButton->setObjectName(QStringLiteral("_loginButton"));
    _loginButton->setFixedSize(240, 50);
    _loginButton->setFocusPolicy(Qt::NoFocus);
    _loginButton->setFont(QFont(QStringLiteral("微软雅黑"), 15));
    _loginButton->setStyleSheet(QStringLiteral(
        "QPushButton { border-image: url(:/images/login/login_btn_normal.png); color: white; }"
        "QPushButton:hover { border-image: url(:/images/login/login_btn_hover.png); }"
        "QPushButton:pressed { border-image: url(:/images/login/login_btn_pressed.png); }"));

    auto *layout = new QVBoxLayout(page);
    // The side margins suit the button: at the form's minimum width of 300, 300 - 30 - 30 leaves
    // exactly the 240 pixels that it needs.
    layout->setContentsMargins(30, 14, 30, 14);
    layout->setSpacing(6);
    layout->addWidget(iconField(QStringLiteral(":/images/login/icon_name.png"), _usernameEdit, page));
    layout->addWidget(iconField(QStringLiteral(":/images/login/icon_password.png"), _passwordEdit, page));
    auto *autoLoginRow = new QHBoxLayout;
    autoLoginRow->setSpacing(8);
    autoLoginRow->addWidget(_savePwdCheckBox);
    autoLoginRow->addWidget(_autoLoginNotice);
    autoLoginRow->addStretch();
    layout->addLayout(autoLoginRow);
    layout->addStretch();
    layout->addWidget(_loginButton, 0, Qt::AlignHCenter);
    return page;
}

QWidget *LoginWidget::buildProgressPage()
{
    auto *page = new QWidget;
    // The label starts empty and is filled by the dialog.
    label_animation = new QLabel(page);
    label_animation->setObjectName(QStringLiteral("label_animation"));
    _cancelButton = new QPushButton(QStringLiteral("取消登录"), page);
    _cancelButton->setObjectName(QStringLiteral("_cancelButton"));
    // Equal minimum and maximum sizes fix the button at 240 x 50, the size of the login button.
    // With the same margins and a stretch above it, it appears where the login button was when the
    // pages change.
    _cancelButton->setMaximumSize(240, 50);
    _cancelButton->setMinimumSize(240, 50);
    _cancelButton->setFocusPolicy(Qt::NoFocus);
    _cancelButton->setFont(QFont(QStringLiteral("微软雅黑"), 15));
    _cancelButton->setStyleSheet(QStringLiteral(
        "QPushButton { border-image: url(:/images/login/login_btn_normal.png); color: white; }"
        "QPushButton:hover { border-image: url(:/images/login/login_btn_hover.png); }"
        "QPushButton:pressed { border-image: url(:/images/login/login_btn_pressed.png); }"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(30, 14, 30, 14);
    layout->addWidget(label_animation);
    layout->addStretch();
    layout->addWidget(_cancelButton, 0, Qt::AlignHCenter);
    return page;
}

QWidget *LoginWidget::buildVersionPage()
{
    auto *page = new QWidget;
    _versionLabel = new QLabel(page);
    _versionLabel->setObjectName(QStringLiteral("_versionLabel"));
    _versionLabel->setFixedHeight(32);
    _versionLabel->setStyleSheet(QStringLiteral("color: black; font-size: 12px;"));
    // Shows the version name of the server's (unauthenticated) version reply: never markup.
    _versionLabel->setTextFormat(Qt::PlainText);
    _updataInformationLabel = new QLabel(page);
    _updataInformationLabel->setObjectName(QStringLiteral("_updataInformationLabel"));
    _updataInformationLabel->setFixedHeight(32);
    _updataInformationLabel->setStyleSheet(QStringLiteral("color: red; font-size: 14px;"));
    _versionDescription = new QTextBrowser(page);
    _versionDescription->setObjectName(QStringLiteral("_versionDescription"));
    _versionDescription->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    _versionDescription->setContextMenuPolicy(Qt::NoContextMenu);
    _stackedWidget = new QStackedWidget(page);
    _stackedWidget->setObjectName(QStringLiteral("_stackedWidget"));
    _stackedWidget->setMinimumSize(280, 40);
    // Only the height is fixed here; the minimum width of 280 set above stays. Switching between
    // the buttons and the progress bar therefore does not move the rest of the page.
    _stackedWidget->setFixedHeight(40);
    auto *buttons = new QWidget;
    _isWarnBox = new QCheckBox(QStringLiteral("忽略该版本"), buttons);
    _isWarnBox->setObjectName(QStringLiteral("_isWarnBox"));
    // CancelButton postpones the upgrade. It is a different widget from _cancelButton on the
    // progress page and _CancelButton on the company page; the names differ only in case and
    // underscore, so check which one a connection means.
    CancelButton = smallButton(QStringLiteral("暂不升级"), "CancelButton", false, buttons);
    _okButton = smallButton(QStringLiteral("立即升级"), "_okButton", true, buttons);
    auto *buttonRow = new QHBoxLayout(buttons);
    buttonRow->setContentsMargins(0, 0, 0, 0);
    buttonRow->addWidget(_isWarnBox);
    buttonRow->addStretch();
    buttonRow->addWidget(CancelButton);
    buttonRow->addWidget(_okButton);
    auto *progress = new QWidget;
    // The bar keeps Qt's default range of 0 to 100, so values are percentages unless the caller
    // sets another range.
    progressBar = new QProgressBar(progress);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    auto *progressRow = new QHBoxLayout(progress);
    progressRow->setContentsMargins(0, 0, 0, 0);
    progressRow->addWidget(progressBar);
    // The inner stack has no enum: index 0 is the button row, shown at first, and index 1 is the
    // progress bar. Adding them also gives both parentless widgets their owner.
    _stackedWidget->addWidget(buttons);
    _stackedWidget->addWidget(progress);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(12, 6, 12, 8);
    layout->addWidget(_versionLabel);
    layout->addWidget(_updataInformationLabel);
    // The other three rows have fixed heights, 32 + 32 + 40 = 104, so the description absorbs any
    // change in the page's height and scrolls when its text is longer.
    layout->addWidget(_versionDescription);
    layout->addWidget(_stackedWidget);
    return page;
}

QWidget *LoginWidget::buildNetworkPage()
{
    auto *page = new QWidget;
    auto *label_34 = new QLabel(QStringLiteral("类   型："), page);
    label_34->setObjectName(QStringLiteral("label_34"));
    _proxyType = new CloudDiskComboBox(page);
    _proxyType->setObjectName(QStringLiteral("_proxyType"));
    _proxyType->setFixedSize(98, 25);
    // The entries carry no data besides their text, so code that works with the index depends on
    // this order: 0 no proxy, 1 browser settings, 2 HTTP, 3 SOCKS5. Inserting an entry shifts the
    // ones after it.
    _proxyType->addItems({QStringLiteral("不使用代理"), QStringLiteral("浏览器设置"), QStringLiteral("HTTP"),
                          QStringLiteral("SOCKS5")});
    _testConnectionButton = smallButton(QStringLiteral("测试连接"), "_testConnectionButton", false, page);
    _hostName = new QLineEdit(page);
    _hostName->setObjectName(QStringLiteral("_hostName"));
    _hostName->setFixedSize(98, 22);
    _port = new QLineEdit(page);
    _port->setObjectName(QStringLiteral("_port"));
    // _user and _password hold the proxy's credentials; the account's are in _usernameEdit and
    // _passwordEdit on the login page.
    _user = new QLineEdit(page);
    _user->setObjectName(QStringLiteral("_user"));
    _password = new QLineEdit(page);
    _password->setObjectName(QStringLiteral("_password"));
    _password->setMaxLength(12);
    _password->setEchoMode(QLineEdit::Password);
    for (QLineEdit *edit : {_port, _user, _password})
        edit->setFixedSize(98, 22);
    _testResult = new QLabel(page);
    _testResult->setObjectName(QStringLiteral("_testResult"));
    _serverWidget = new QWidget(page);
    _serverWidget->setObjectName(QStringLiteral("_serverWidget"));
    auto *label_35 = new QLabel(QStringLiteral("服务器地址："), _serverWidget);
    label_35->setObjectName(QStringLiteral("label_35"));
    _serverIP = new QLineEdit(_serverWidget);
    _serverIP->setObjectName(QStringLiteral("_serverIP"));
    auto *serverRow = new QHBoxLayout(_serverWidget);
    serverRow->setContentsMargins(0, 0, 0, 0);
    serverRow->addWidget(label_35);
    serverRow->addWidget(_serverIP);
    // A hidden widget takes no space in the layout, so the server address row leaves no gap until
    // something shows it.
    _serverWidget->hide();
    _netSetupOkButton = smallButton(QStringLiteral("确定"), "_netSetupOkButton", true, page);
    _netSetupCancelButton = smallButton(QStringLiteral("取消"), "_netSetupCancelButton", false, page);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(8);
    grid->addWidget(label_34, 0, 0);
    grid->addWidget(_proxyType, 0, 1);
    grid->addWidget(_testConnectionButton, 0, 2);
    // Row 0 already holds the type, so callers start at 1. The grid has no parent widget at this
    // point and cannot adopt what is added, but the label and the edits are already children of
    // the page.
    auto addRow = [grid, page](int row, const QString &text, const char *name, QLineEdit *edit) {
        auto *label = new QLabel(text, page);
        label->setObjectName(QString::fromLatin1(name));
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
    };
    addRow(1, QStringLiteral("地   址："), "label_31", _hostName);
    addRow(2, QStringLiteral("端口："), "label_36", _port);
    addRow(3, QStringLiteral("用户名："), "label_32", _user);
    addRow(4, QStringLiteral("密码："), "label_33", _password);
    // Starts at row 1, column 2 and spans two rows and one column, so the result appears under the
    // test button, beside the address and the port.
    grid->addWidget(_testResult, 1, 2, 2, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_netSetupOkButton);
    buttons->addWidget(_netSetupCancelButton);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(16, 12, 16, 10);
    layout->addLayout(grid);
    layout->addWidget(_serverWidget);
    layout->addStretch();
    layout->addLayout(buttons);
    return page;
}

QWidget *LoginWidget::buildCompanyPage()
{
    auto *page = new QWidget;
    // The view has no model yet and stays empty until one is set.
    _companyListView = new QListView(page);
    _companyListView->setObjectName(QStringLiteral("_companyListView"));
    _companyListView->setFrameShape(QFrame::NoFrame);
    _companyListView->setFont(QFont(QStringLiteral("微软雅黑"), 9));
    // Turns off the native focus ring on macOS, which the style sheet's "outline: none" does not
    // control.
    _companyListView->setAttribute(Qt::WA_MacShowFocusRect, false);
    _companyListView->setStyleSheet(QStringLiteral(
        "QListView { border: none; outline: none; background: white; }"
        "QListView::item { height: 40px; color: #004a6f; background: white; border-bottom: 1px solid #c3dae9; "
        "padding-left: 16px; }"
        "QListView::item:selected { background: #fff7e5; color: #004a6f; }"));
    _rightButton = smallButton(QStringLiteral("确 定"), "_rightButton", true, page);
    // Inside a QDialog a push button is auto-default unless told otherwise, and Return can then
    // click it. Clearing both properties keeps Return from confirming a company through this
    // button.
    _rightButton->setDefault(false);
    _rightButton->setAutoDefault(false);
    _CancelButton = smallButton(QStringLiteral("取 消"), "_CancelButton", false, page);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(_rightButton);
    buttons->addWidget(_CancelButton);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(page);
    // Without side or top margins the list reaches the form's edges. At a height of 300, the
    // bottom margin of 8 and the 28-pixel buttons leave at most 264 for the list, room for six
    // full 40-pixel items before it scrolls.
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(_companyListView);
    layout->addLayout(buttons);
    return page;
}
