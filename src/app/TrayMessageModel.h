#pragma once

#include "AbstractHTTPRequestListModel.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>

class HTTPRequestDelegate;

// One row of the tray's message list: the newest report of one sender or discussion.
struct TrayMessageItem
{
    QString content; // percent-decoded text of the newest message
    QString id;      // the sender's user id, or the discussion's id
    QString title;
    QString photo; // the sender's photo stamp; empty for a discussion
    bool isDiscussion = false;
    int count = 0;

    // The row for one box message of the server's "info_list" (type 4: a user, else a discussion).
    static TrayMessageItem fromBoxMessage(const QVariantMap &boxMessage);
};

// The box messages that arrived while the main window was closed, newest first, one row per
// sender or discussion. It is fed by the tray; it loads no pages itself.
class TrayMessageModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit TrayMessageModel(QObject *parent = nullptr);
    ~TrayMessageModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    // Merges a batch: oldest first by "create_time", each one replacing the row of its sender
    // and going to the top, so the newest report of each sender is the top row with its count.
    void loadData(const QVariantList &boxMessages);
    // True when a row had that id.
    bool removeMessage(const QString &id);
    void removeRow(int row);
    void clear();
    QList<TrayMessageItem> items() const { return _items; }
    // Asks the server for the first page of each listed chat, which marks its messages read;
    // the replies are not used.
    void sendReadRequests();

private:
    QList<TrayMessageItem> _items;
    // The read requests' own delegate: the model's follows one request at a time and would
    // cancel every read but the last.
    std::unique_ptr<HTTPRequestDelegate> _readDelegate;
};
