/*
 * Puts the name form into the dialog's frame and lets the dialog close as accepted only when the
 * typed name passes each check. Both constructors end in build(), which ties the buttons to
 * acceptEx() and reject(); Return and Enter in the name field reach acceptEx() through the event
 * filter. A refused name leaves the dialog open with a tip under the field. The name is stored
 * before it is checked, so name() holds an accepted one only after accept().
 */
#include "CreateFolderDialog.h"

#include "CreateFolderWidget.h"
#include "TitleBar.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Tested in this order; the tip names them all.
const QString kForbiddenCharacters = QStringLiteral("*:?<>\\/|\"");

} // namespace

CreateFolderDialog::CreateFolderDialog(QWidget *parent)
    : BaseDialog(parent)
    , ui(std::make_unique<CreateFolderWidget>())
{
    build(QStringLiteral("新建文件夹"));
}

CreateFolderDialog::CreateFolderDialog(const QString &title, QWidget *parent)
    : BaseDialog(parent)
    , ui(std::make_unique<CreateFolderWidget>())
{
    build(title);
}

// Defined here because the unique_ptr needs the complete CreateFolderWidget to delete it; the
// header only declares that class.
CreateFolderDialog::~CreateFolderDialog() = default;

void CreateFolderDialog::build(const QString &title)
{
    // Has to run before the ui members are used below: they are plain pointers without a value
    // until setupUi() creates the widgets.
    ui->setupUi(addFormHolder());

    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    setTitle(title);
    setFocusPolicy(Qt::ClickFocus);
    connect(ui->_okButton, &QPushButton::clicked, this, &CreateFolderDialog::acceptEx);
    connect(ui->CancelButton, &QPushButton::clicked, this, &CreateFolderDialog::reject);
    _titleBar->setMinimizeButtonVisible(false);
    // setupUi() has already given the label a text, so it stays hidden until showTip() replaces
    // that text.
    ui->_information->hide();
    ui->_folderNamelineEdit->setFocus();
    ui->_folderNamelineEdit->installEventFilter(this);
    resize(300, 200);
}

void CreateFolderDialog::setName(const QString &name)
{
    ui->_folderNamelineEdit->setText(name);
    ui->_folderNamelineEdit->setFocus();
    ui->_folderNamelineEdit->setSelection(0, name.size());
}

void CreateFolderDialog::showTip(const QString &text)
{
    // The label shows plain text only: a tip may carry a file name.
    ui->_information->setVisible(true);
    ui->_information->setText(text);
}

void CreateFolderDialog::setPlaceholderText(const QString &text)
{
    ui->_folderNamelineEdit->setPlaceholderText(text);
}

void CreateFolderDialog::acceptEx()
{
    // Blanks around the name don't count: "  a " is taken as "a", and a name of blanks alone is
    // refused as empty.
    _name = ui->_folderNamelineEdit->text().trimmed();
    if (_name.isEmpty()) {
        showTip(QStringLiteral("提示：名字不能为空"));
        return;
    }
    // size() counts UTF-16 units: 200 pass, 201 are refused, and a character outside the basic
    // plane counts as two.
    if (_name.size() > kMaxNameLength) {
        showTip(QStringLiteral("提示：名字不能超过200字"));
        return;
    }
    for (const QChar character : kForbiddenCharacters) {
        if (_name.contains(character)) {
            showTip(QStringLiteral("提示：文件夹名不能包含*:|?/<>\\\"字符"));
            ui->_folderNamelineEdit->setFocus();
            ui->_folderNamelineEdit->setSelection(0, _name.size());
            return;
        }
    }
    accept();
}

bool CreateFolderDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == ui->_folderNamelineEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Taken here: the frame would press the default button (acceptEx) once more.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            acceptEx();
            return true;
        }
    }
    return BaseDialog::eventFilter(watched, event);
}
