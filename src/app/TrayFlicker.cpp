/*
 * Flashes the tray icon while box messages or failed transfers wait, and lists them in a small
 * window by the icon. mqttMsgArrived() and fileTransferStateChanged() feed the TrayMessageDialog
 * and start one repeating timer, whose ticks swap the icon and also watch the mouse to open or
 * close the list. The dialog's noMqttMsgAvailable signal, which this class emits too, ends the
 * flashing through stopFlicker(). On a click RootHiddenWindow asks the has...() methods before it
 * calls the matching show...(). Arriving messages are also stored in the user database as recent
 * sessions.
 */
#include "TrayFlicker.h"

#include "AppPaths.h"
#include "HTTPRequest.h"
#include "JSONResponseHandler.h"
#include "RecentSessionRecord.h"
#include "TrayMessageDialog.h"
#include "TrayMessageModel.h"
#include "TrayWindowRoutes.h"
#include "UpDownLoadModel.h"
#include "UserDatabase.h"

#include <QCursor>
#include <QDateTime>
#include <QDebug>
#include <QSystemTrayIcon>
#include <QTimer>

const char *const TrayFlicker::kBlankImage = ":/images/base/null.png";
const char *const TrayFlicker::kNormalImage = ":/images/base/app_icon.png";

namespace {

const int kBoxOfUser = 4;
const int kBoxOfDiscussion = 5;

RecentSessionRecord recentSessionOf(const QVariantMap &boxMessage)
{
    RecentSessionRecord record;
    record.session_name = boxMessage.value(QStringLiteral("title")).toString();
    record.unread = int(boxMessage.value(QStringLiteral("new_count")).toUInt());
    // The time of arrival by the local clock, not a time taken from the message.
    record.update_time = quint32(QDateTime::currentSecsSinceEpoch());
    // The box's own type only picks the inner map that names the session: 4 takes the id from
    // message.from_user_id, 5 from discussion.id. record.type then comes from that inner map; for
    // another box type it is not set here.
    const int type = boxMessage.value(QStringLiteral("type")).toInt();
    if (type == kBoxOfUser) {
        const QVariantMap message = boxMessage.value(QStringLiteral("message")).toMap();
        record.session_id = message.value(QStringLiteral("from_user_id")).toString();
        record.session_photo = message.value(QStringLiteral("from_user_photo")).toString();
        record.type = message.value(QStringLiteral("type")).toInt();
    } else if (type == kBoxOfDiscussion) {
        const QVariantMap discussion = boxMessage.value(QStringLiteral("discussion")).toMap();
        record.session_id = discussion.value(QStringLiteral("id")).toString();
        record.type = discussion.value(QStringLiteral("type")).toInt();
        record.owner_id = discussion.value(QStringLiteral("owner_id")).toString();
        record.circle_id = discussion.value(QStringLiteral("circle_id")).toString();
    }
    return record;
}

} // namespace

TrayFlicker::TrayFlicker(QSystemTrayIcon *trayIcon, QObject *parent)
    : BaseRestClient(parent)
    , _trayIcon(trayIcon)
    , _messageDialog(std::make_unique<TrayMessageDialog>())
    , _timer(new QTimer(this))
{
    _timer->setSingleShot(false);
    // The window manager does not place a window with the bypass hint, so
    // placeMessageWindowByHover() has to supply the position.
    _messageDialog->setWindowFlags(Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    connect(_timer, &QTimer::timeout, this, &TrayFlicker::timeout);
    connect(_messageDialog.get(), &TrayMessageDialog::ignoreAllItem, this, &TrayFlicker::ignoreAll);
    connect(_messageDialog.get(), &TrayMessageDialog::checkAllItem, this, &TrayFlicker::checkAll);
    connect(_messageDialog.get(), &TrayMessageDialog::noMqttMsgAvailable, this, &TrayFlicker::stopFlicker);
}

TrayFlicker::~TrayFlicker() = default;

bool TrayFlicker::isFlickering() const
{
    return _timer->isActive();
}

bool TrayFlicker::hasBoxMessages() const
{
    return _messageDialog->messageCount() > 0;
}

void TrayFlicker::showBoxMessages()
{
    // Runs stopFlicker() first, so the icon is steady and the list hidden before the message
    // windows open; the list is cleared last.
    emit _messageDialog->noMqttMsgAvailable();
    _messageDialog->showAllShareDialog();
    _messageDialog->clearAll();
}

bool TrayFlicker::hasFailedUploads() const
{
    return _messageDialog->failedUploads() > 0;
}

void TrayFlicker::showFailedUploads()
{
    showFailedTransfers(UpDownLoadModel::Uploads);
}

bool TrayFlicker::hasFailedDownloads() const
{
    return _messageDialog->failedDownloads() > 0;
}

void TrayFlicker::showFailedDownloads()
{
    showFailedTransfers(UpDownLoadModel::Downloads);
}

void TrayFlicker::showFailedTransfers(int listIndex)
{
    emit _messageDialog->noMqttMsgAvailable();
    _messageDialog->resetFailureCounts();
    TrayWindowRoutes::openTransferList(listIndex);
}

void TrayFlicker::setTrayImage(bool normal)
{
    if (_trayIcon)
        _trayIcon->setIcon(normal ? _normalIcon : QIcon(QString::fromLatin1(kBlankImage)));
}

void TrayFlicker::loadNormalIcon()
{
    _normalIcon = QIcon(QString::fromLatin1(kNormalImage));
}

void TrayFlicker::startFlicker()
{
    _timer->start(kTickMs);
    if (_trayIcon)
        _trayIcon->setToolTip(QString());
    loadNormalIcon();
}

void TrayFlicker::checkAll()
{
    if (_trayIcon)
        _trayIcon->setToolTip(QStringLiteral("书匣"));
    if (_timer->isActive())
        _timer->stop();
    // This also runs when nothing has flashed, as on logout, so the icon is loaded before it is
    // set.
    loadNormalIcon();
    setTrayImage(true);
    if (_trayIcon)
        _trayIcon->show();
}

void TrayFlicker::stopFlicker()
{
    checkAll();
    _messageDialog->hide();
}

void TrayFlicker::timeout()
{
    // The image changes on every second tick, while the hover check below runs on each one. If
    // both flags start true, tick 1 shows the icon, tick 3 the blank image and tick 5 the icon
    // again.
    if (_changeThisTick) {
        setTrayImage(_showNormal);
        _showNormal = !_showNormal;
    }
    _changeThisTick = !_changeThisTick;
    // The notification areas of this desktop have no overflow button to stand behind, so
    // there is no hidden-icons case to leave out here.
    placeMessageWindowByHover();
}

// Called from the timer's tick, so hovering opens the list only while the icon flashes. An open
// list stays as long as the cursor is over the icon or the list itself.
void TrayFlicker::placeMessageWindowByHover()
{
    if (!_trayIcon)
        return;
    const QRect iconArea = _trayIcon->geometry();
    // Where no tray host shows the icon it has no area, and the list opens by click only.
    if (iconArea.isEmpty())
        return;
    const QPoint cursor = QCursor::pos();
    const QPoint anchor = iconArea.center();
    if (_messageDialog->isVisible()) {
        _messageDialog->refreshAndPlace(anchor.x(), anchor.y());
        if (!iconArea.contains(cursor) && !_messageDialog->geometry().contains(cursor))
            _messageDialog->hide();
    } else if (iconArea.contains(cursor)) {
        _messageDialog->refreshAndPlace(anchor.x(), anchor.y());
        _messageDialog->show();
    }
}

// The icon settles at once, without waiting for the server; the reply is only logged.
void TrayFlicker::ignoreAll()
{
    checkAll();
    HTTPRequest *request = createRequest(QStringLiteral("/pda/%1/msgbox/user_msg?user_id=-1").arg(gAppCurrentUserId()),
                                         QStringLiteral("GET"), QByteArray());
    // Never answered from the response cache: the server has to hear it.
    request->setCachePolicy(HTTPRequest::CacheNoAnswer);
    request->start();
}

void TrayFlicker::requestDidFinishLoad(const HTTPRequestSP &request)
{
    const auto *json = dynamic_cast<const JSONResponseHandler *>(request->responseHandler.data());
    if (!json)
        return;
    const QVariantMap reply = json->json().toMap();
    // This 200 is the "result" field of the JSON body, not the HTTP status. A reply without the
    // field reads as 0 and is logged as a failure.
    if (reply.value(QStringLiteral("result")).toInt() == 200)
        qDebug() << "Ignore all MQTT msg succeed ...";
    else
        qDebug() << QStringLiteral("Ignore all MQTT failed, error: %1").arg(reply.value(QStringLiteral("message")).toString());
}

void TrayFlicker::mqttMsgArrived(const QVariantList &boxMessages)
{
    _messageDialog->addBoxMessages(boxMessages);
    // Starting a running timer again would reset its interval, and a quick run of messages could
    // hold back the next tick.
    if (!_timer->isActive())
        startFlicker();
    qDebug() << "New MQTT msg arrived ...";
    recordRecentSessions(boxMessages);
}

void TrayFlicker::recordRecentSessions(const QVariantList &boxMessages)
{
    UserDatabase database;
    for (const QVariant &boxMessage : boxMessages)
        database.addSessions(recentSessionOf(boxMessage.toMap()));
}

void TrayFlicker::removeTrayDataSlot(const QString &id)
{
    // An id that is not in the list leaves the tray untouched; otherwise the flashing goes on
    // until the dialog is empty.
    if (!_messageDialog->messageModel()->removeMessage(id))
        return;
    _messageDialog->updateSeparator();
    if (_messageDialog->isEmpty())
        emit _messageDialog->noMqttMsgAvailable();
}

void TrayFlicker::fileTransferStateChanged(const FileTransferTask &task)
{
    if (task.state != FileTransferTask::Failed)
        return;
    _messageDialog->addFailedTransfer(task.type);
    if (!_timer->isActive())
        startFlicker();
}

// RootHiddenWindow connects this slot by its name in a string, so a rename compiles but breaks the
// connection at run time.
void TrayFlicker::userLogOut()
{
    checkAll();
    _messageDialog->clearAll();
}
