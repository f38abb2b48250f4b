/*
 * Shows who one item is shared with and sends withdrawals for one of them or for all. Rows and
 * withdrawals are tied together by the item the model has listed: withdraw() is called only with
 * that item, and a request for another item waits in _pendingCancel until its rows arrive.
 * SharedClient reports the outcome, and a success reloads the model. When a load ends with no
 * rows, a timer asks the main window to hide the panel and refresh its list.
 */
#include "CloudMySharerDlg.h"

#include "BaseMessageBox.h"
#include "ItemDataRoles.h"
#include "ShareeListModel.h"
#include "SharerItemDelegate.h"
#include "ShareWindows.h"

#include "ui_CloudMySharerWidget.h"

#include <QDebug>
#include <QTimer>

#include <utility>

CloudMySharerDlg::CloudMySharerDlg(QWidget *parent)
    : QWidget(parent)
    , _ui(std::make_unique<Ui::CloudMySharerWidget>())
    , _model(new ShareeListModel(this))
    , _delegate(new SharerItemDelegate(this))
    , _client(new SharedClient(this))
{
    gAppInitShareResources(); // the close button's hover and pressed faces
    _ui->setupUi(this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    _ui->_opresultLabel->hide();
    _ui->_myshare_listView->setModel(_model);
    _ui->_myshare_listView->setItemDelegate(_delegate);
    _ui->_myshare_listView->setMouseTracking(true); // the withdraw square shows under the mouse

    connect(_ui->_close_myshare_btn, &QToolButton::clicked, this, &CloudMySharerDlg::closeSharerDlg);
    connect(_delegate, &SharerItemDelegate::fileShareCanceled, this, &CloudMySharerDlg::cancelSharerByUserId);
    connect(_client, &SharedClient::didFinished, this, &CloudMySharerDlg::sharedClientDidFinished);
    connect(_client, &SharedClient::didFailed, this, &CloudMySharerDlg::sharedClientDidFailed);
    connect(_model, &ShareeListModel::modelDidFinishLoad, this, &CloudMySharerDlg::shareeModelDidFinishLoad);
    connect(_model, &ShareeListModel::modelDidFailLoad, this, &CloudMySharerDlg::shareeModelDidFailLoad);
}

// Defined here, where the form's class is complete: the unique_ptr in the header sees only a
// forward declaration and could not delete it.
CloudMySharerDlg::~CloudMySharerDlg() = default;

QString CloudMySharerDlg::typeText(bool folder)
{
    // The same two words are given to the model and compared with listedResourceType(), so every
    // conversion has to go through here.
    return folder ? QStringLiteral("folder") : QStringLiteral("file");
}

void CloudMySharerDlg::setObjectId(const QString &objectId)
{
    // Names the item for the next load only. The rows shown still belong to listedResourceId()
    // until that load is made.
    _model->setResourceId(objectId);
}

void CloudMySharerDlg::setObjectType(bool folder)
{
    _model->setResourceType(typeText(folder));
}

void CloudMySharerDlg::loadSharees(int cachePolicy, bool append)
{
    _model->load(cachePolicy, append);
}

// Takes one of three ways: another item is listed, so its sharees are loaded first; the right item
// is listed but still loading, so the request waits; or the rows are there and the withdrawal goes
// out at once. Only one request can wait, so a later one replaces it.
void CloudMySharerDlg::cancelShare(const QString &objectId, bool folder)
{
    const bool listed = _model->listedResourceId() == objectId && _model->listedResourceType() == typeText(folder);
    if (!listed) {
        // The rows are another item's: withdraw from this item's own sharees once they are here.
        _model->setResourceId(objectId);
        _model->setResourceType(typeText(folder));
        // Stored before load(), so that the finish or failure handler finds it however soon the
        // reply comes.
        _pendingCancel = Withdrawal{objectId, folder};
        _model->load(4, false);
        return;
    }
    if (_model->isLoading()) {
        // The ids held now may differ from those the running load brings, so
        // shareeModelDidFinishLoad() reads them afterwards.
        _pendingCancel = Withdrawal{objectId, folder};
        return;
    }
    withdraw(objectId, folder, _model->userIds());
}

void CloudMySharerDlg::setDelaysForTests(int hideAfterEmptyMs, int tipMs)
{
    // Each delay is read when its timer starts; a timer already running keeps its old one.
    _hideAfterEmptyMs = hideAfterEmptyMs;
    _tipMs = tipMs;
}

void CloudMySharerDlg::withdraw(const QString &objectId, bool folder, const QStringList &userIds)
{
    // With nobody to withdraw from no request is sent, so neither cancelShareSucceed nor the
    // result strip follows.
    if (userIds.isEmpty())
        return;
    // One request covers all the users: the ids "12" and "15" go out as "12,15".
    const QString users = userIds.join(QLatin1Char(','));
    if (folder)
        _client->cancelFolderShare(objectId, users);
    else
        _client->cancelFileShare(objectId, users);
}

void CloudMySharerDlg::showResult(const QString &text)
{
    _ui->_opresultLabel->setText(text);
    _ui->_opresultLabel->show();
    QTimer::singleShot(_tipMs, this, &CloudMySharerDlg::hideResultTip);
}

void CloudMySharerDlg::closeSharerDlg()
{
    emit hideSharerDlg(false);
}

void CloudMySharerDlg::hideResultTip()
{
    _ui->_opresultLabel->hide();
}

void CloudMySharerDlg::loadShareModelData()
{
    emit hideSharerDlg(true);
}

void CloudMySharerDlg::cancelSharerByUserId(QModelIndex index)
{
    // The rows always belong to the item of the model's last load.
    const QString userId = index.data(ItemDataRole::RowId).toString();
    withdraw(_model->listedResourceId(), _model->listedResourceType() == typeText(true), {userId});
}

void CloudMySharerDlg::shareeModelDidFinishLoad(AbstractHTTPRequestItemModelWP)
{
    if (_pendingCancel) {
        // The slot is emptied before withdrawing, so the reload that follows a successful
        // withdrawal does not find the same request and send it again.
        const Withdrawal pending = *std::exchange(_pendingCancel, std::nullopt);
        // The panel may have been pointed at another item while the request waited. The ids listed
        // now would then be the wrong people, so the request is dropped.
        if (pending.objectId == _model->listedResourceId() && typeText(pending.folder) == _model->listedResourceType())
            withdraw(pending.objectId, pending.folder, _model->userIds());
        else
            qDebug().noquote() << QStringLiteral("CloudMySharerDlg: withdrawal from %1 %2 dropped, %3 %4 is listed")
                                      .arg(typeText(pending.folder), pending.objectId, _model->listedResourceType(),
                                           _model->listedResourceId());
    }
    // An item shared with nobody any more closes the panel and refreshes the page's list.
    if (_model->rowCount() == 0)
        QTimer::singleShot(_hideAfterEmptyMs, this, &CloudMySharerDlg::loadShareModelData);
}

void CloudMySharerDlg::shareeModelDidFailLoad(AbstractHTTPRequestItemModelWP, HTTPErrorSP error)
{
    if (_pendingCancel) {
        qDebug().noquote() << QStringLiteral("CloudMySharerDlg: withdrawal from %1 %2 dropped, its sharees did not load")
                                  .arg(typeText(_pendingCancel->folder), _pendingCancel->objectId);
        // Left in place, it would be carried out by a later successful load of the same item, long
        // after the user saw the error.
        _pendingCancel.reset();
    }
    _model->clear();
    const QString message = error && !error->message().isEmpty() ? error->message() : QStringLiteral("获取分享用户失败");
    // Shown once the model's report has returned: the box's own loop must not run inside it.
    QTimer::singleShot(0, this, [this, message] { BaseMessageBox::critical(message, this); });
}

void CloudMySharerDlg::sharedClientDidFinished(SharedClient::Action, QString)
{
    emit cancelShareSucceed(true);
    // The reload shows who is left. If that was the last person, the finish handler sees no rows
    // and starts the timer that hides the panel.
    _model->load(4, false);
    showResult(QStringLiteral("取消分享成功"));
}

void CloudMySharerDlg::sharedClientDidFailed(SharedClient::Action, HTTPErrorSP error)
{
    // The list is not reloaded here: the rows stay, and the user can ask for the same withdrawal
    // again.
    emit cancelShareSucceed(false);
    showResult(QStringLiteral("取消分享失败"));
    qDebug().noquote() << QStringLiteral("%1(%2): ").arg(QStringLiteral("CloudMySharerDlg::sharedClientDidFailed")).arg(__LINE__)
                       << error->message();
}
