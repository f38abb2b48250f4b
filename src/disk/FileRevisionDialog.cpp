/*
 * Connects the version table, its three buttons, the transfer queue and the request client. The
 * constructor builds the form, attaches the model and starts the first load. The table's current
 * index is the state the actions work from, so the chosen version is read from it when needed and
 * not remembered separately. Restore and delete pass through confirmedVersion() to the client,
 * whose answer arrives in clientDidFinished() or clientDidFailed(); a success disables the buttons
 * and loads the list again. A download is handed to the session's transfer queue, and its message
 * reports only whether the task was queued.
 */
#include "FileRevisionDialog.h"

#include "BaseMessageBox.h"
#include "DiskLook.h"
#include "FileRevisionDelegate.h"
#include "FileRevisionModel.h"
#include "FileTransferTaskQueue.h"
#include "FilerRevisionWidget.h"
#include "FolderChooser.h"
#include "ItemDataRoles.h"
#include "SessionServices.h"
#include "SyncEngine.h"
#include "WindowFailure.h"

#include <QDebug>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTableView>

namespace {

constexpr int kReloadPolicy = 4; // always asks the server, keeps the reply
// Must stay equal to NameColumn in the model's own enum, which is not visible from here.
constexpr int kNameColumn = 1;
const QString kChooseVersion = QStringLiteral("请选择文件版本。");

} // namespace

FileRevisionDialog::FileRevisionDialog(const QString &fileId, int openedFromCloudDisk, QWidget *parent)
    : BaseDialog(parent)
    , ui(std::make_unique<FilerRevisionWidget>())
    , _openedFromCloudDisk(openedFromCloudDisk)
    , _fileId(fileId)
{
    gAppInitDiskPictures();
    setTitle(QStringLiteral("历史版本"));
    setTitleIcon(QStringLiteral(":images/dialoglogo/historyversion_logo.png"), QSize(32, 32));
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    // The form's widget pointers are null until this call, so everything that goes through ui has
    // to follow it.
    ui->setupUi(_centralWidget);

    _model = new FileRevisionModel(_fileId, this);
    ui->_historyDetailView->setModel(_model);
    _model->load(kReloadPolicy, false);
    // A view does not take ownership of its delegate; the parent given here is what deletes it.
    ui->_historyDetailView->setItemDelegate(new FileRevisionDelegate(ui->_historyDetailView));

    QHeaderView *header = ui->_historyDetailView->horizontalHeader();
    header->setSectionsClickable(false);
    header->setSectionResizeMode(QHeaderView::Fixed);
    // Needs the model to be set already: column widths can be given only to sections the header
    // has.
    setViewWidth();

    _client = new FileRevisionClient(this);

    // The slots take the row from the table when they run, so the click itself carries no version.
    connect(ui->_downloadButton, &QPushButton::clicked, this, &FileRevisionDialog::downloadRevision);
    connect(ui->_restoreButton, &QPushButton::clicked, this, &FileRevisionDialog::restoreRevision);
    connect(ui->_deleteButton, &QPushButton::clicked, this, &FileRevisionDialog::deleteRevision);
    // The buttons follow the current row, not the last click: a row made current with the
    // keyboard must never restore or delete another version than the one shown selected.
    connect(ui->_historyDetailView->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                // The view makes its first row current when it takes the focus, without
                // selecting it: the row the buttons act on is always shown selected.
                QItemSelectionModel *selection = ui->_historyDetailView->selectionModel();
                if (current.isValid() && !selection->isRowSelected(current.row(), QModelIndex()))
                    selection->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                getIDAndCurrentRevision(current);
            });
    // A reload clears the current row without telling currentChanged.
    connect(_model, &QAbstractItemModel::modelReset, this, [this] { setButtonsEnabled(false, false, false); });
    connect(_model, &AbstractHTTPRequestItemModel::modelDidFinishLoad, this,
            &FileRevisionDialog::fileRevisionModelDidFinishLoad);
    connect(_model, &AbstractHTTPRequestItemModel::modelDidFailLoad, this,
            &FileRevisionDialog::fileRevisionModelDidFailLoad);
    connect(_client, &FileRevisionClient::didFinished, this, &FileRevisionDialog::clientDidFinished);
    connect(_client, &FileRevisionClient::didFailed, this, &FileRevisionDialog::clientDidFailed);

    resize(630, 400);
}

// Defined here because the header only declares FilerRevisionWidget, and unique_ptr needs the
// complete type to delete it.
FileRevisionDialog::~FileRevisionDialog() = default;

void FileRevisionDialog::setCircleId(const QString &circleId)
{
    // Read when an action runs. The list request does not carry the circle id, so setting it after
    // the constructor has started the load needs no reload.
    _circleId = circleId;
}

void FileRevisionDialog::setViewWidth()
{
    QTableView *view = ui->_historyDetailView;
    // The four widths add up to 539 of the form's 630 pixels; the fifth column, the version,
    // stretches over the rest.
    view->setColumnWidth(0, 61);
    view->setColumnWidth(1, 250);
    view->setColumnWidth(2, 68);
    view->setColumnWidth(3, 160);
}

void FileRevisionDialog::setButtonsEnabled(bool restore, bool download, bool remove)
{
    ui->_restoreButton->setEnabled(restore);
    ui->_downloadButton->setEnabled(download);
    ui->_deleteButton->setEnabled(remove);
}

void FileRevisionDialog::getIDAndCurrentRevision(const QModelIndex &index)
{
    // The validity test comes first because an invalid index has row -1, which would otherwise
    // reach the last branch and enable all three buttons.
    if (!index.isValid())
        setButtonsEnabled(false, false, false);
    else if (index.row() == 0) // the current version can only be downloaded
        setButtonsEnabled(false, true, false);
    else
        setButtonsEnabled(true, true, true);
}

QModelIndex FileRevisionDialog::currentIndex() const
{
    return ui->_historyDetailView->currentIndex();
}

QString FileRevisionDialog::currentVersion() const
{
    // Every column gives the version; an invalid index (no current row) gives none.
    return currentIndex().data(ItemDataRole::CloudVersion).toString().trimmed();
}

void FileRevisionDialog::downloadRevision()
{
    const QModelIndex current = currentIndex();
    if (!current.isValid()) {
        BaseMessageBox::critical(kChooseVersion, this);
        return;
    }
    QString folder = browseForFolder(QStringLiteral("请选择下载文件存放目录: "), this, true);
    // An empty folder ends the download without a message.
    if (folder.isEmpty())
        return;
    folder = QDir::toNativeSeparators(folder);

    const QString version = current.data(ItemDataRole::CloudVersion).toString();
    // The display text differs from column to column, so the name is fetched from its own column,
    // whichever cell is current; version and size can be read from any cell.
    const QString name = _model->index(current.row(), kNameColumn).data(Qt::DisplayRole).toString();
    const qint64 size = current.data(ItemDataRole::CloudSize).toLongLong();

    SessionServices *session = SessionServices::installed();
    FileTransferTaskQueue *queue = session ? session->transferTaskQueue() : nullptr;
    // Stays false when there is no queue, so the user then gets the same failure message as for a
    // refused task.
    bool queued = false;
    if (!queue) {
        qWarning() << "version history: no transfer queue in this login, version" << version << "not downloaded";
    } else if (_circleId == QLatin1String("-1")) {
        queued = queue->downloadFileFromSyncDisk(_fileId, name, size, version, folder);
    } else {
        // The circle call takes the version as a number: "7" becomes 7, and text that is no number
        // becomes 0.
        queued = queue->downloadFileFromCircle(_fileId, _circleId, name, size, folder, true, false, version.toUInt());
    }
    if (queued)
        BaseMessageBox::information(QStringLiteral("文件已添加到上传/下载队列。"), this);
    else
        BaseMessageBox::critical(QStringLiteral("添加文件到上传/下载队列失败。"), this);
}

QString FileRevisionDialog::confirmedVersion(const QString &question)
{
    if (!BaseMessageBox::confirm(question, this))
        return QString();
    // Read after the answer, not before the question: if the list was reset while the question
    // stood open, no row is current, the version is empty and no request is sent.
    const QString version = currentVersion();
    if (version.isEmpty())
        BaseMessageBox::critical(kChooseVersion, this);
    return version;
}

void FileRevisionDialog::restoreRevision()
{
    const QString version = confirmedVersion(QStringLiteral("是否恢复此版本"));
    if (!version.isEmpty())
        _client->restoreRevision(_fileId, version, _circleId);
}

void FileRevisionDialog::deleteRevision()
{
    const QString version = confirmedVersion(QStringLiteral("是否删除此版本"));
    if (version.isEmpty())
        return;
    // The button is already disabled for row 0, but this slot is public and the rows may have
    // changed during the question, so the row is tested again just before the request.
    if (currentIndex().row() == 0) {
        qWarning() << "version history: the current version" << version << "is never deleted";
        return;
    }
    _client->deleteRevision(_fileId, version, _circleId);
}

void FileRevisionDialog::clientDidFinished(FileRevisionClient::Action action)
{
    if (action == FileRevisionClient::RestoreRevision) {
        // Any value other than 1 takes the sync branch.
        if (_openedFromCloudDisk == 1) {
            emit updateImageFileThumb(_fileId);
        } else {
            // The restored version becomes the file's newest: a sync run brings it down.
            SessionServices *session = SessionServices::installed();
            if (SyncEngine *engine = session ? session->syncEngine() : nullptr)
                engine->triggerTimeout();
            else
                qInfo() << "version history: no sync engine, the restored version arrives with the next run";
        }
        BaseMessageBox::information(QStringLiteral("恢复版本成功"), this);
    } else {
        BaseMessageBox::information(QStringLiteral("删除版本成功"), this);
    }
    // The old rows stay visible until the reply arrives, so the buttons are disabled now and not
    // only by the model's reset.
    setButtonsEnabled(false, false, false);
    _model->load(kReloadPolicy, false);
}

void FileRevisionDialog::clientDidFailed(FileRevisionClient::Action, const HTTPErrorSP &error)
{
    // The list, the current row and the buttons stay as they are, so the same action can be tried
    // again.
    gAppShowFailure(this, error);
}

void FileRevisionDialog::fileRevisionModelDidFinishLoad(AbstractHTTPRequestItemModelWP model)
{
    // The model replaces its rows before it reports the end of a load, so rowCount() is already
    // the new number.
    if (model)
        ui->_label->setText(QStringLiteral("共有 %1 条记录").arg(_model->rowCount()));
}

void FileRevisionDialog::fileRevisionModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP error)
{
    // Serves the first load and the reload after a restore or delete alike: a failure of either
    // closes the dialog.
    gAppShowFailureAndClose(this, error);
}
