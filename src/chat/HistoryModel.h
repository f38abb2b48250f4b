#pragma once

#include "AbstractHTTPRequestTableModel.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

class AttachmentCopyQueue;

// The history of one chat (a one-to-one conversation or a discussion) one page at a time: the
// newest page, a keyword / sender / day search, the messages around one message, and the
// first, previous, next and last page, grouped under day headers (role RowMap, one column).
// It also copies an attachment of the history into a folder of the own disk.
//
// Pages go through the base's delegate and replace the rows. A page asked for the chat on
// screen while one runs is ignored; one asked for another chat cancels the running one, and
// a reply carries the chat it was asked for, so rows always belong to the chat last opened.
// Copies go through a delegate of their own: a page never cancels one, one asked while a page
// or a copy runs waits its turn, and a failed copy is reported through
// saveFileToCloudDiskReturn only (rows and page markers stay).
class HistoryModel : public AbstractHTTPRequestTableModel
{
    Q_OBJECT
public:
    explicit HistoryModel(QObject *parent = nullptr);
    ~HistoryModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    // The row's map for ItemDataRole::RowMap: {"dateTime": "yyyy-MM-dd"} for a day header,
    // else the message as the server sent it.
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The newest page of the chat; leaves a search.
    void loadHistory(const QString &chatId, const QString &circleId, uint chatType, bool append, bool discussion,
                     bool reset);
    // The first page of a keyword and/or sender search, or the oldest messages from a day
    // ("yyyy-MM-dd"; empty for none). An empty sender id means anyone ("-1").
    void searchHistory(const QString &chatId, const QString &keyword, const QString &date, const QString &senderId,
                       bool discussion);
    // The message with up to 5 older and 5 newer ones of the chat on screen; leaves a search.
    void loadContext(const QString &messageId);
    // The oldest page (toFirst) or the one before the page shown, within the search kept.
    void loadPage(const QString &chatId, bool discussion, bool toFirst);
    // The newest page again as a fresh load (toLast), or the one after the page shown within
    // the search kept.
    void loadLastPage(const QString &chatId, bool discussion, bool toLast);
    // Copies an attachment into targetFolderId of the own disk; kind 0 a file, else a folder;
    // shared when the attachment carries no circle id.
    void saveFileToCloudDisk(const QString &itemId, const int &kind, bool shared, const QString &targetFolderId);

    bool isFirstPage() const;
    bool isLastPage() const;
    void clear();
    QString circleId() const;
    uint chatType() const;
    QString chatId() const;
    bool isDiscussion() const;

signals:
    // (QString(), QString()) after a copy, (QString(), error message) when it failed.
    void saveFileToCloudDiskReturn(const QString &, const QString &);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;
    // Groups messages (newest first, as a page comes) under ascending days into the rows,
    // each day's messages oldest first. The bool is not used.
    void parseModelData(const QVariantList &messages, bool unused = false);

private:
    enum HistoryRequestTag { PageTag = 0, SearchTag = 1 };

    // False when a page of this chat runs (the ask is ignored); a page of another chat is cancelled.
    bool mayStart(const QString &chatId, bool discussion);
    void startPage(HistoryRequestTag tag, const QString &path);
    QString searchPath(const QString &query) const;
    QString encodedKeyword() const;
    void applyPage(const QVariantMap &reply);

    QList<QVariant> _rows;
    QList<QVariant> _pageMessages;
    QString _lastId;
    QString _lastPageHeadId;
    QString _tailId;
    QString _headId;
    QString _chatId;
    uint _chatType = 0;
    bool _isDiscussion = false;
    QString _circleId;
    // The search the page buttons stay in: kept by searchHistory, emptied by the other loads.
    QString _keyword;
    QString _senderId = QStringLiteral("-1");

    std::unique_ptr<AttachmentCopyQueue> _copies;
};
