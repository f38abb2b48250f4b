/*
 * Joins the feed's table, its paged model and a downloader. A followed link arrives from the table
 * as a row number, is looked up in the model as a record, and becomes a download whose outcome
 * returns through allInTransferQueue or anyFailed. Paging takes the same route: the table emits
 * showMoreDynamic and the model appends a page if it has one. The constructor connects everything
 * before it starts the first load, so that no result of the load can arrive unheard.
 */
#include "CircleDiskActionFlowDialog.h"

#include "BaseMessageBox.h"
#include "CSActionFlowTableModel.h"
#include "CSActionFlowTableView.h"
#include "CircleDiskActionFlowWidget.h"
#include "DirsAndFilesTransferDown.h"
#include "DiskLook.h"
#include "FolderChooser.h"
#include "WindowFailure.h"

#include <QDir>

namespace {

// A missing field and an empty one both come back as an empty string; callers cannot tell them
// apart.
QString text(const QVariantMap &record, const char *name)
{
    return record.value(QString::fromLatin1(name)).toString();
}

// The two disk kinds a record's object can be downloaded from.
constexpr int kSharedDisk = 1;
constexpr int kCircleDisk = 2;
constexpr int kFolderObject = 1;

} // namespace

CircleDiskActionFlowDialog::CircleDiskActionFlowDialog(QWidget *parent)
    : BaseDialog(parent, false)
    , ui(std::make_unique<CircleDiskActionFlowWidget>())
    , _model(new CSActionFlowTableModel(this))
    , _downloader(std::make_unique<DirsAndFilesTransferDown>(true, this))
{
    gAppInitDiskPictures();
    ui->setupUi(addFormHolder());
    _centralWidget->setStyleSheet(QStringLiteral("#Dialog_central_widget{background-color:#ffffff;}"));
    setTitle(QStringLiteral("动态"));
    setTitleIcon(QStringLiteral(":/images/dialoglogo/dynamic_logo.png"), QSize(32, 32));
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));

    // _tableView exists only once setupUi has run, so whatever touches the table has to come after
    // that call.
    ui->_tableView->setModel(_model);
    connect(ui->_tableView, &CSActionFlowTableView::rowLinkActivated, this,
            &CircleDiskActionFlowDialog::rowLinkActivated);
    connect(ui->_tableView, &CSActionFlowTableView::showMoreDynamic, this,
            &CircleDiskActionFlowDialog::showMoreDynamic);
    connect(_model, &CSActionFlowTableModel::modelDidFinishLoad, this, &CircleDiskActionFlowDialog::modelDidFinishLoad);
    connect(_model, &CSActionFlowTableModel::modelDidFailLoad, this, &CircleDiskActionFlowDialog::modelDidFailLoad);
    connect(_downloader.get(), &DirsAndFilesTransferDown::allInTransferQueue, this,
            &CircleDiskActionFlowDialog::allInTransferQueue, Qt::UniqueConnection);
    connect(_downloader.get(), &DirsAndFilesTransferDown::anyFailed, this, &CircleDiskActionFlowDialog::anyFailed);

    resize(697, 513);
    // False starts the feed at its first page; showMoreDynamic passes true to add to the rows
    // already there.
    _model->load(4, false);
}

CircleDiskActionFlowDialog::~CircleDiskActionFlowDialog()
{
    // The downloader reports to this dialog: it goes before the dialog's parts do.
    _downloader.reset();
}

void CircleDiskActionFlowDialog::modelDidFinishLoad(AbstractHTTPRequestItemModelWP)
{
    // This slot runs after later pages too, so the test is on the rows the model holds now, not on
    // what the last page brought.
    if (_model->rowCount() > 0)
        return;
    BaseMessageBox::information(QStringLiteral("暂时还没有动态内容哦！"), this);
    close();
}

void CircleDiskActionFlowDialog::modelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP error)
{
    gAppShowFailureAndClose(this, error);
}

void CircleDiskActionFlowDialog::rowLinkActivated(const QString &link)
{
    bool isNumber = false;
    // A link of "12" gives row 12. Text that is no number would convert to 0 and fetch the first
    // row's object, which is why isNumber is checked before the lookup.
    const int row = link.toInt(&isNumber);
    const QVariantMap record = isNumber ? _model->recordAt(row) : QVariantMap();
    // A record without a disk_type reads as 0, matches neither disk kind and ends at the check
    // below.
    const int diskKind = record.value(QStringLiteral("disk_type")).toInt();
    // Only circle disks and shares can be downloaded from: nothing to ask for otherwise.
    if (record.isEmpty() || (diskKind != kCircleDisk && diskKind != kSharedDisk)
        || !CSActionFlowTableView::offersDownload(record))
        return;
    const QString chosen = browseForFolder(QStringLiteral("请选择下载文件存放目录: "), this, true);
    if (chosen.isEmpty())
        return;
    // On Windows a choice of C:/Feed becomes C:\Feed before it is handed to the downloader.
    const QString folder = QDir::toNativeSeparators(chosen);
    if (record.value(QStringLiteral("obj_type")).toInt() == kFolderObject) {
        const QString folderId = text(record, "parent_folder_id");
        const QString userId = text(record, "user_id");
        if (diskKind == kCircleDisk)
            _downloader->downloadDirFromCircle(folderId, userId, text(record, "circle_id"), folder, true, QString());
        else
            _downloader->downloadDirFromOtherShared(folderId, userId, folder, true);
    } else {
        const QString fileId = text(record, "file_id");
        const QString name = text(record, "obj_name");
        // File sizes need 64 bits: a 3 GB file has 3221225472 bytes, more than the 2147483647 an
        // int holds.
        const qint64 size = record.value(QStringLiteral("file_size")).toLongLong();
        if (diskKind == kCircleDisk)
            _downloader->downloadFileFromCircle(fileId, QString(), name, size, folder, true, false, 0, QString(),
                                                QString());
        else
            _downloader->downloadFileFromOtherShared(fileId, name, size, folder, true);
    }
    _downloader->startNext();
}

void CircleDiskActionFlowDialog::allInTransferQueue(int count)
{
    // A count of 0 brings the plain success message, while 3 is put into the text as three files
    // added to the transfer queue.
    if (count <= 0)
        BaseMessageBox::information(QStringLiteral("下载成功。"), this);
    else
        BaseMessageBox::information(QStringLiteral("已添加%1个文件到上传/下载队列。").arg(count), this);
}

void CircleDiskActionFlowDialog::anyFailed(const HTTPErrorSP &error)
{
    // Unlike a page that fails to load, a failed download does not call for the window to close,
    // so the feed can still be used.
    gAppShowFailure(this, error);
}

void CircleDiskActionFlowDialog::showMoreDynamic()
{
    if (_model->hasNextPage())
        _model->load(4, true);
}

