/*
 * Fills the properties form from one bin record and hands the restore and delete clicks to the
 * model. The record is read once, in the constructor, and its id goes to the model together with
 * the disk's id. The slots only start a request; the outcome comes back through the model, not
 * through their return.
 */
#include "FilePropertyDialog.h"

#include "BaseMessageBox.h"
#include "FilePropertyModel.h"
#include "FilePropertyWidget.h"
#include "FormatHelpers.h"

#include <QDateTime>
#include <QLabel>
#include <QPushButton>

namespace {

// A missing key gives an empty text, which showItem then treats like an empty field.
QString text(const QVariantMap &item, const char *key)
{
    return item.value(QString::fromLatin1(key)).toString();
}

} // namespace

FilePropertyDialog::FilePropertyDialog(const QString &diskId, const QVariantMap &item, QWidget *parent)
    : BaseDialog(parent)
    , ui(std::make_unique<FilePropertyWidget>())
    , _model(std::make_unique<FilePropertyModel>(text(item, "id"), diskId))
{
    // The labels and buttons exist only after this call, so it has to precede showItem and the
    // connections.
    ui->setupUi(addFormHolder());

    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    setMinimizeButtonVisible(false);
    // The form's minimum wins over this where they differ.
    resize(600, 380);
    showItem(item);

    connect(ui->_restoreFile_btn, &QPushButton::clicked, this, &FilePropertyDialog::restoreFile);
    connect(ui->_deleteFile_btn, &QPushButton::clicked, this, &FilePropertyDialog::deleteFile);
    connect(ui->_cancel_btn, &QPushButton::clicked, this, &FilePropertyDialog::reject);
}

// Defined here, where both classes are complete; the header only declares them, and unique_ptr
// needs the full type to delete.
FilePropertyDialog::~FilePropertyDialog() = default;

// Rows are only ever hidden here, never shown again, so a second call with another record could
// leave rows missing.
void FilePropertyDialog::showItem(const QVariantMap &item)
{
    const QString name = text(item, "name");
    const QString extension = text(item, "ext_type");
    if (extension.isEmpty()) {
        setTitle(QStringLiteral("%1 属性").arg(name));
        ui->_lastModifier_tip->hide();
        ui->_lastModifier_label->hide();
        ui->_lastModifyTime_tip->hide();
        ui->_lastModifyTime_label->hide();
    } else {
        // One arg call fills both places in a single pass, so a name that itself contains "%2"
        // stays intact.
        setTitle(QStringLiteral("%1.%2 属性").arg(name, extension));
    }
    ui->_creater_label->setText(text(item, "owner_name"));
    ui->_lastModifier_label->setText(text(item, "last_editor"));
    // Anything but "folder", a missing type included, counts as a file and shows its size.
    if (text(item, "type").compare(QLatin1String("folder"), Qt::CaseInsensitive) != 0) {
        ui->_fileSize_label->setText(gAppFormatFileSize(item.value(QStringLiteral("size")).toLongLong(), true, 2));
    } else {
        ui->_fileSizeTip->hide();
        ui->_fileSize_label->hide();
    }
    ui->_createTime_label->setText(shownTime(text(item, "created_timestamp")));
    ui->_lastModifyTime_label->setText(shownTime(text(item, "update_timestamp")));
}

QString FilePropertyDialog::shownTime(const QString &serverTime)
{
    // A wall-clock text of the server, shown as it is. Read as local time, an hour that the
    // local clock skips when daylight saving begins would be no valid time and show nothing.
    const QDate date = QDate::fromString(serverTime.left(10), QStringLiteral("yyyy-MM-dd"));
    // The text from position 10 on starts with the blank, hence the blank in the format.
    // "2024-03-05 14:07:09" splits into "2024-03-05" and " 14:07:09" and gives
    // "2024年03月05日，14:07:09".
    const QTime time = QTime::fromString(serverTime.mid(10), QStringLiteral(" hh:mm:ss"));
    if (!date.isValid() || !time.isValid())
        return QString();
    return QDateTime(date, time, Qt::UTC).toString(QStringLiteral("yyyy年MM月dd日，hh:mm:ss"));
}

void FilePropertyDialog::restoreFile()
{
    _model->restoreItem();
}

void FilePropertyDialog::deleteFile()
{
    // Only a confirmed question sends the request; restoring asks nothing.
    if (BaseMessageBox::showQuestion(QStringLiteral("确定要删除选中的文件？"), QStringLiteral("提示"),
                                     QStringLiteral("确 定"), QStringLiteral("取 消"), 0, this))
        _model->deleteItem();
}
