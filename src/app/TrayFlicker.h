#pragma once

#include "BaseRestClient.h"
#include "FileTransferTask.h"

#include <QIcon>
#include <QVariantList>

#include <memory>

class QSystemTrayIcon;
class QTimer;
class TrayMessageDialog;

// Makes the tray icon flash while something is unread, and is the tray's door to the message
// list: it takes the box messages that arrive while the main window is closed and the notices
// of failed transfers, records each box message as a recent chat session, opens the list while
// the mouse rests on the flashing icon, and answers the root window's click on the icon.
// Works the same where no tray host exists: the list is then reached through the click
// operations alone.
class TrayFlicker : public BaseRestClient
{
    Q_OBJECT
public:
    static const int kTickMs = 200;
    static const char *const kBlankImage;
    static const char *const kNormalImage;

    TrayFlicker(QSystemTrayIcon *trayIcon, QObject *parent = nullptr);
    ~TrayFlicker() override;

    // The root window's single click, tried in this order.
    bool hasBoxMessages() const;
    void showBoxMessages();
    bool hasFailedUploads() const;
    void showFailedUploads();
    bool hasFailedDownloads() const;
    void showFailedDownloads();

    bool isFlickering() const;
    TrayMessageDialog *messageDialog() const { return _messageDialog.get(); }

public slots:
    void timeout();
    void stopFlicker();
    void mqttMsgArrived(const QVariantList &boxMessages);
    void removeTrayDataSlot(const QString &id);
    void userLogOut();
    void fileTransferStateChanged(const FileTransferTask &task);
    void ignoreAll();
    void checkAll();

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;

private:
    void startFlicker();
    void loadNormalIcon();
    void setTrayImage(bool normal);
    void showFailedTransfers(int listIndex);
    void placeMessageWindowByHover();
    void recordRecentSessions(const QVariantList &boxMessages);

    QSystemTrayIcon *_trayIcon;
    std::unique_ptr<TrayMessageDialog> _messageDialog;
    QTimer *_timer;
    bool _showNormal = true;
    bool _changeThisTick = true;
    QIcon _normalIcon;
};
