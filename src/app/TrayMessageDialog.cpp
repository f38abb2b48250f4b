#include "TrayMessageDialog.h"

#include "AppSettings.h"
#include "ItemDataRoles.h"
#include "TrayMessageDelegate.h"
#include "TrayMessageForm.h"
#include "TrayMessageModel.h"
#include "TrayWindowRoutes.h"
#include "UpDownLoadDelegate.h"
#include "UpDownLoadModel.h"
#include "UserDatabase.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QDir>
#include <QFrame>
#include <QListView>
#include <QScreen>
#include <QSound>
#include <QToolButton>

// The pictures are compiled into a static library; naming the initialiser keeps the linker
// from dropping them.
static void initTrayResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(tray);
        return true;
    }();
    Q_UNUSED(done)
}

namespace {

const int kExtraHeight = 80;
const int kMaxListedRows = 10;

// Every recent session counts as read.
void clearRecentSessionUnread()
{
    UserDatabase database;
    database.updateSession(QString(), 0);
}

} // namespace

TrayMessageDialog::TrayMessageDialog()
    : BaseDialog(nullptr)
    , _ui(std::make_unique<TrayMessageForm>())
{
    initTrayResources();
    setTitle(QStringLiteral("消息盒子"));
    setMinimizeButtonVisible(false);
    setCloseButtonVisible(false);
    setTitleBarDraggable(false);
    setCenterOnShow(false);
    _ui->setupUi(_centralWidget);
    setTitleIcon(QStringLiteral(":/images/dialoglogo/traymessage_logo.png"), QSize(32, 32));
    setTitleBarBackground(QStringLiteral(":/images/base/frame/frame_titlebar.png"));
    setTitleBarHeight(30);

    _messageModel = new TrayMessageModel(this);
    _messageDelegate = new TrayMessageDelegate(this);
    _uploadModel = new UpDownLoadModel(UpDownLoadModel::Uploads, this);
    _downloadModel = new UpDownLoadModel(UpDownLoadModel::Downloads, this);
    _failureDelegate = new UpDownLoadDelegate(this);
    _ui->_trayMessageView->setModel(_messageModel);
    _ui->_trayMessageView->setItemDelegate(_messageDelegate);
    _ui->_uploadView->setModel(_uploadModel);
    _ui->_uploadView->setItemDelegate(_failureDelegate);
    _ui->_downloadView->setModel(_downloadModel);
    _ui->_downloadView->setItemDelegate(_failureDelegate);

    connect(_ui->_ignoreAllButton, &QToolButton::clicked, this, &TrayMessageDialog::ignoreAll);
    connect(_ui->_checkAllButton, &QToolButton::clicked, this, &TrayMessageDialog::checkAll);
    connect(_ui->_trayMessageView, &QListView::clicked, this, &TrayMessageDialog::showSpecificShareDialog);
    connect(_ui->_uploadView, &QListView::clicked, this,
            qOverload<const QModelIndex &>(&TrayMessageDialog::showTransferQueueDialog));
    connect(_ui->_downloadView, &QListView::clicked, this,
            qOverload<const QModelIndex &>(&TrayMessageDialog::showTransferQueueDialog));
    updateSeparator();
}

TrayMessageDialog::~TrayMessageDialog()
{
    clearAll();
}

int TrayMessageDialog::messageCount() const
{
    return _messageModel->rowCount();
}

int TrayMessageDialog::failedUploads() const
{
    return _uploadModel->count();
}

int TrayMessageDialog::failedDownloads() const
{
    return _downloadModel->count();
}

void TrayMessageDialog::resetFailureCounts()
{
    _uploadModel->setCount(0);
    _downloadModel->setCount(0);
}

bool TrayMessageDialog::isEmpty() const
{
    return messageCount() == 0 && failedUploads() == 0 && failedDownloads() == 0;
}

void TrayMessageDialog::addBoxMessages(const QVariantList &boxMessages)
{
    _messageModel->loadData(boxMessages);
    updateTitle();
    updateSeparator();
    playSound();
}

void TrayMessageDialog::addFailedTransfer(int type)
{
    (type == UpDownLoadModel::Downloads ? _downloadModel : _uploadModel)->increase();
    updateTitle();
    updateSeparator();
    playSound();
}

void TrayMessageDialog::clearAll()
{
    _messageModel->clear();
    // Every sender view goes, shown or hidden: the hidden ones are the common case (they are
    // built only to have the server mark messages read) and would otherwise live for the run.
    for (const QPointer<QWidget> &view : qAsConst(_senderViews))
        delete view.data();
    _senderViews.clear();
}

void TrayMessageDialog::updateSeparator()
{
    _ui->_separetor->setVisible(messageCount() > 0 && (failedUploads() > 0 || failedDownloads() > 0));
}

void TrayMessageDialog::updateTitle()
{
    setTitle(QStringLiteral("消息盒子 (%1)").arg(messageCount() + failedUploads() + failedDownloads()));
}

void TrayMessageDialog::playSound()
{
    if (!gAppNeedMessageSound())
        return;
    playNotificationSound(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()
                                                   + QStringLiteral("/sound/sharenotice.wav")));
}

void TrayMessageDialog::playNotificationSound(const QString &filePath)
{
    // Without a sound device or the file this plays nothing, which is not an error.
    QSound::play(filePath);
}

int TrayMessageDialog::windowHeightFor(int messageRows, int failureRows)
{
    const int rows = (messageRows + failureRows) * kRowHeight;
    return rows <= kMaxListedRows * kRowHeight ? rows + kExtraHeight : kMaxHeight;
}

int TrayMessageDialog::messageViewHeightFor(int messageRows, int failureRows)
{
    const int rows = (messageRows + failureRows) * kRowHeight;
    return rows <= kMaxListedRows * kRowHeight ? messageRows * kRowHeight
                                               : (kMaxListedRows - failureRows) * kRowHeight;
}

QPoint TrayMessageDialog::placementFor(const QRect &screen, const QRect &available, int x0, int height)
{
    const int w = kWidth;
    const int W = available.width();
    const int H = available.height();
    const int nearAnchor = x0 + w / 2 < W ? x0 - w / 2 : W - w;
    if (available.topLeft() == QPoint(0, 0)) {
        const bool taskbarAtRight = screen.height() == H;
        return QPoint(taskbarAtRight ? W - w + 6 : nearAnchor, H - height + 6);
    }
    if (screen.width() == W) // taskbar at the top
        return QPoint(nearAnchor, available.top());
    return QPoint(available.left(), H - height + 6); // taskbar at the left
}

void TrayMessageDialog::refreshAndPlace(int x, int /*y: the taskbar edge places it vertically*/)
{
    if (isEmpty())
        hide();
    const int failureRows = _uploadModel->rowCount() + _downloadModel->rowCount();
    _ui->_uploadView->setFixedHeight(_uploadModel->rowCount() * kRowHeight);
    _ui->_downloadView->setFixedHeight(_downloadModel->rowCount() * kRowHeight);
    _ui->_trayMessageView->setFixedHeight(messageViewHeightFor(messageCount(), failureRows));
    const int height = windowHeightFor(messageCount(), failureRows);
    QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        move(placementFor(primary->geometry(), primary->availableGeometry(), x, height));
    setFixedSize(kWidth, height);
    updateTitle();
}

void TrayMessageDialog::showEvent(QShowEvent *event)
{
    _ui->_trayMessageView->setFocus();
    activateWindow();
    BaseDialog::showEvent(event);
}

void TrayMessageDialog::emitNoMessagesWhenEmpty()
{
    if (isEmpty())
        emit noMqttMsgAvailable();
}

void TrayMessageDialog::ignoreAll()
{
    hide();
    _messageModel->sendReadRequests();
    emit ignoreAllItem();
    _messageModel->clear();
    resetFailureCounts();
    clearRecentSessionUnread();
    TrayWindowRoutes::reloadRecentSessionsIfOpen();
}

void TrayMessageDialog::checkAll()
{
    const QList<TrayMessageItem> items = _messageModel->items();
    const QString bottomId = items.isEmpty() ? QString() : items.last().id;
    _messageModel->sendReadRequests();
    _messageModel->clear();
    resetFailureCounts();
    hide();
    emit checkAllItem();
    emit noMqttMsgAvailable();
    if (items.isEmpty()) {
        showTransferQueueDialog();
        return;
    }
    openChat(bottomId);
    clearRecentSessionUnread();
}

void TrayMessageDialog::openChat(const QString &id)
{
    TrayWindowRoutes::openChat(id);
}

void TrayMessageDialog::showAllShareDialog()
{
    updateSeparator();
    emitNoMessagesWhenEmpty();
    checkAll();
}

void TrayMessageDialog::showSpecificShareDialog(const QModelIndex &index)
{
    if (messageCount() == 0 || !index.isValid())
        return;
    const QString id = index.data(ItemDataRole::TrayId).toString();
    const QPointer<QWidget> known = _senderViews.value(id);
    if (known)
        TrayWindowRoutes::markSenderMessagesRead(known);
    else if (auto built = TrayWindowRoutes::createSenderView(index.data(ItemDataRole::TrayTitle).toString(), id))
        _senderViews.insert(id, built.release());
    _messageModel->removeRow(index.row());
    updateSeparator();
    emitNoMessagesWhenEmpty();
    openChat(id);
}

void TrayMessageDialog::showTransferQueueDialog(const QModelIndex &index)
{
    const bool downloads = index.data(ItemDataRole::TrayTitle).toString().contains(QStringLiteral("下载"));
    (downloads ? _downloadModel : _uploadModel)->setCount(0);
    updateSeparator();
    if (isEmpty()) {
        hide();
        emit checkAllItem();
    }
    TrayWindowRoutes::openTransferList(downloads ? UpDownLoadModel::Downloads : UpDownLoadModel::Uploads);
}

void TrayMessageDialog::showTransferQueueDialog()
{
    showTransferQueueDialog(QModelIndex());
}
