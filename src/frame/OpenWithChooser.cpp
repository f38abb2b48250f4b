/*
 * Lets the user pick the program that opens a file. The constructor fills the list with the
 * applications for the file's MIME type, and a program chosen from disk is appended to it.
 * _applications and the list rows run in parallel, so the current row is the index of the answer.
 * choose() runs the dialog and returns that application, or nothing when it was not accepted.
 */
#include "OpenWithChooser.h"

#include "BaseMessageBox.h"
#include "DialogAutoAnswer.h"
#include "LocalizedFileListProxy.h"
#include "RichTextHelpers.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

QString buttonStyle(bool primary)
{
    const QString image = primary ? QStringLiteral("bg_button") : QStringLiteral("bg_common");
    // The two-argument arg() replaces each %1 and %2 in one pass, so a primary button gets
    // bg_button_normal.png, bg_button_hover.png and bg_button_pressed.png with white text.
    return QStringLiteral("QPushButton{min-width:95px;max-width:95px;min-height:28px;max-height:28px;color:%2;"
                          "font-family:\"微软雅黑\";border-image:url(:/images/base/%1_normal.png);}"
                          "QPushButton:hover{border-image:url(:/images/base/%1_hover.png);}"
                          "QPushButton:pressed{border-image:url(:/images/base/%1_pressed.png);}"
                          "QPushButton:disabled{color:#95c6e0;}")
        .arg(image, primary ? QStringLiteral("#ffffff") : QStringLiteral("#676767"));
}

QPushButton *addButton(QWidget *bar, QHBoxLayout *layout, const QString &text, bool primary)
{
    auto *button = new QPushButton(text, bar);
    // Without focus or auto-default the buttons leave the keyboard to the list, and Enter there
    // does not press one of them by way of the dialog.
    button->setFocusPolicy(Qt::NoFocus);
    button->setAutoDefault(false);
    button->setStyleSheet(buttonStyle(primary));
    layout->addWidget(button);
    return button;
}

// Every row has an icon, so that the names stand in one column.
QIcon applicationIcon(const DesktopApplication &application, const QStyle *style)
{
    // An absolute path is loaded as a file; anything else is looked up as a name in the icon
    // theme, with a generic program icon and then the style's file icon to fall back on.
    QIcon icon = QFileInfo(application.icon).isAbsolute() ? QIcon(application.icon) : QIcon::fromTheme(application.icon);
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    return icon.isNull() ? style->standardIcon(QStyle::SP_FileIcon) : icon;
}

} // namespace

OpenWithChooser::OpenWithChooser(const QString &path, QWidget *parent)
    : BaseDialog(parent)
{
    setTitle(QStringLiteral("打开方式"));
    setMinimizeButtonVisible(false);
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    if (!parent)
        setWindowModality(Qt::ApplicationModal);

    auto *layout = new QVBoxLayout(_centralWidget);
    layout->setContentsMargins(12, 8, 12, 0);
    layout->setSpacing(6);
    auto *prompt = new QLabel(_centralWidget);
    // A file name may contain characters that look like markup; plain text shows them as they are.
    prompt->setTextFormat(Qt::PlainText);
    prompt->setStyleSheet(QStringLiteral("color:#676767;"));
    // Shortened in the middle to 370 pixels, which fits the 376 left of the dialog's width of 400
    // between the two margins of 12.
    prompt->setText(prompt->fontMetrics().elidedText(
        QStringLiteral("选择打开“%1”的程序：").arg(QFileInfo(path).fileName()), Qt::ElideMiddle, 370));
    layout->addWidget(prompt);

    _list = new QListWidget(_centralWidget);
    _list->setIconSize(QSize(24, 24));
    _list->setSpacing(2);
    layout->addWidget(_list);

    auto *bar = new QWidget(_centralWidget);
    bar->setFixedHeight(40);
    auto *buttons = new QHBoxLayout(bar);
    buttons->setContentsMargins(0, 2, 0, 0);
    buttons->setSpacing(7);
    QPushButton *other = addButton(bar, buttons, QStringLiteral("其他程序…"), false);
    buttons->addStretch();
    _openButton = addButton(bar, buttons, QStringLiteral("打 开"), true);
    QPushButton *cancel = addButton(bar, buttons, QStringLiteral("取 消"), false);
    layout->addWidget(bar);

    connect(other, &QPushButton::clicked, this, &OpenWithChooser::chooseOtherProgram);
    connect(_openButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(_list, &QListWidget::currentRowChanged, this, &OpenWithChooser::currentRowChanged);
    // Activating a row, by a double click for instance, accepts the dialog just as the open button
    // does.
    connect(_list, &QListWidget::itemActivated, this, &QDialog::accept);

    const QString type = QMimeDatabase().mimeTypeForFile(path).name();
    for (const DesktopApplication &application : gAppApplicationsFor(type))
        addApplication(application);
    if (_list->count() > 0)
        _list->setCurrentRow(0);
    // With no applications the row stays -1 and the list sends no change signal, so the open
    // button is disabled by this direct call.
    currentRowChanged(_list->currentRow());
    resize(400, 360);
}

OpenWithChooser::~OpenWithChooser() = default;

std::optional<DesktopApplication> OpenWithChooser::choose(const QString &path, QWidget *owner)
{
    OpenWithChooser chooser(path, owner);
    if (DialogAutoAnswer::exec(&chooser) != QDialog::Accepted)
        return std::nullopt;
    return chooser.chosenApplication();
}

std::optional<DesktopApplication> OpenWithChooser::chosenApplication() const
{
    const int row = _list->currentRow();
    // The row alone is no answer: the first one is preselected, so a cancelled dialog has a
    // current row too.
    if (result() != QDialog::Accepted || row < 0 || row >= _applications.size())
        return std::nullopt;
    return _applications.at(row);
}

void OpenWithChooser::chooseOtherProgram()
{
    QFileDialog picker(this, QStringLiteral("选择程序"), QStringLiteral("/usr/bin"));
    // The proxy installed below works on the widgets of Qt's own dialog, so the native one is
    // switched off first.
    picker.setOption(QFileDialog::DontUseNativeDialog, true);
    picker.setFileMode(QFileDialog::ExistingFile);
    LocalizedFileListProxy::installOn(picker);
    if (DialogAutoAnswer::exec(&picker) != QDialog::Accepted || picker.selectedFiles().isEmpty())
        return;
    const QFileInfo program(picker.selectedFiles().constFirst());
    // A folder fails the first test, a file without execute permission the second; in both cases
    // the list stays unchanged.
    if (!program.isFile() || !program.isExecutable()) {
        BaseMessageBox::critical(QStringLiteral("“%1”不是可以运行的程序。").arg(program.fileName()), this);
        return;
    }
    addApplication(gAppApplicationForProgram(program.absoluteFilePath()));
    // The new row is the last one. Selecting it enables the open button through
    // currentRowChanged(), but the user still has to confirm.
    _list->setCurrentRow(_list->count() - 1);
}

void OpenWithChooser::currentRowChanged(int row)
{
    _openButton->setEnabled(row >= 0);
}

void OpenWithChooser::addApplication(const DesktopApplication &application)
{
    // Both appends belong together: the item goes to the end of the list, as the application does
    // here, and sorting or removing rows on one side alone would make chosenApplication() return
    // the wrong program.
    _applications << application;
    auto *item = new QListWidgetItem(applicationIcon(application, style()), application.name, _list);
    item->setToolTip(gAppToolTipFromPlainText(application.exec));
}
