#pragma once

#include "BaseDialog.h"

#include <QModelIndex>
#include <QRect>
#include <QVariantList>

#include <QMap>
#include <QPointer>

#include <memory>

class TrayMessageDelegate;
class TrayMessageForm;
class TrayMessageModel;
class UpDownLoadDelegate;
class UpDownLoadModel;

// The small window above the tray icon that lists what arrived while the main window was
// closed: one row per chat partner or discussion, and one row each for failed uploads and
// downloads. The tray flasher builds, feeds and places it; it never opens by itself.
class TrayMessageDialog : public BaseDialog
{
    Q_OBJECT
public:
    static const int kWidth = 250;
    static const int kRowHeight = 28;
    static const int kMaxHeight = 360;

    TrayMessageDialog();
    ~TrayMessageDialog() override;

    void addBoxMessages(const QVariantList &boxMessages);
    // type 0 an upload, 1 a download.
    void addFailedTransfer(int type);
    // Sizes the window for its rows and places it by the tray point (x, y).
    void refreshAndPlace(int x, int y);
    // Drops every row and every sender view.
    void clearAll();

    TrayMessageModel *messageModel() const { return _messageModel; }
    int messageCount() const;
    int failedUploads() const;
    int failedDownloads() const;
    void resetFailureCounts();
    bool isEmpty() const;
    // Shows the separator only between message rows and failure rows.
    void updateSeparator();
    // The height for that many message rows and failure rows (r + 80, at most 360), and the
    // message view's height in it.
    static int windowHeightFor(int messageRows, int failureRows);
    static int messageViewHeightFor(int messageRows, int failureRows);
    // The top-left corner for a window of kWidth by height whose anchor is the tray point x0,
    // on a primary screen of that geometry and available geometry.
    static QPoint placementFor(const QRect &screen, const QRect &available, int x0, int height);
    int senderViewCount() const { return _senderViews.size(); }

signals:
    void ignoreAllItem();
    void checkAllItem();
    void noMqttMsgAvailable();

public slots:
    void ignoreAll();
    void checkAll();
    void showSpecificShareDialog(const QModelIndex &index);
    void showTransferQueueDialog(const QModelIndex &index);
    void showTransferQueueDialog();
    void showAllShareDialog();

protected:
    void showEvent(QShowEvent *event) override;
    // Plays the notification sound; tests replace it to hear what would be played.
    virtual void playNotificationSound(const QString &filePath);

private:
    void updateTitle();
    void playSound();
    void openChat(const QString &id);
    void emitNoMessagesWhenEmpty();

    std::unique_ptr<TrayMessageForm> _ui;
    TrayMessageModel *_messageModel;
    TrayMessageDelegate *_messageDelegate;
    UpDownLoadModel *_uploadModel;
    UpDownLoadModel *_downloadModel;
    UpDownLoadDelegate *_failureDelegate;
    // Hidden views of what a sender shared, one per clicked sender; built to have the server
    // mark that sender's box messages read.
    // Owned here; guarded, since a view that is shown and closed may delete itself.
    QMap<QString, QPointer<QWidget>> _senderViews;
};
