#pragma once

#include "AbstractHTTPRequestTableModel.h"

#include <QMap>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class HTTPRequestDelegate;

// The messages of one chat (a one-to-one conversation or a discussion), page by page, with
// the messages the user sends into it. Rows are a "load more" row while older pages exist,
// then per day a date row followed by that day's messages, oldest first.
//
// Pages go through the base's delegate (a new first page supersedes the one in flight);
// sends, resends and copies go through a delegate of their own so a page load never cancels
// them. Asks that arrive while a request runs wait for it (one older page, one newest-page
// reload and the copies in order), and every reply carries the session it was asked for, so
// a reply of another session never touches the rows on screen.
class SessionModel : public AbstractHTTPRequestTableModel
{
    Q_OBJECT
public:
    explicit SessionModel(QObject *parent = nullptr);
    ~SessionModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    void setSessionInfo(const QVariant &info);
    void setSessionMap(const QVariantMap &map);
    QVariantMap sessionMap() const;
    void setResetOnNextLoad(bool reset);

    void loadMessages(const QString &sessionId, int sessionType, bool append, bool isDiscussion, int pageSize);
    void reloadLatestMessages(const QString &sessionId, int sessionType, bool isDiscussion, int pageSize,
                              bool resetOnNextLoad);
    // Makes the model send into that session without loading it (nor cancelling anything): its
    // rows are then only what its own sends' replies list. For uploads that finish while another
    // chat is open.
    void setSendingSession(const QString &sessionId, int sessionType, bool isDiscussion);

    QVariant rowAt(int row) const;
    void clear();
    void refreshRows();
    bool hasNextPage() const;
    bool isDiscussion() const;
    int sessionType() const;
    // A page, send, resend or copy is in flight (isLoading() tells a page only).
    bool isBusy() const;

    // The server refuses a request body above one upload block (2 MiB) and 64 KiB beside it
    // ("请求内容过大，上限为 2162688 字节"): a typed message above it can never be sent.
    static constexpr qint64 kMaxBodyBytes = 2097152 + 64 * 1024;
    // The body's size when content is sent as a typed message (no attachments).
    static qint64 typedMessageBytes(const QString &content);

    void sendMessage(const QString &content, const QVariantList &files, const QVariantList &folders,
                     bool isDiscussion, int kind);
    int resend(const QString &recordId);
    void saveFileToCloudDisk(const QString &fileId, const int &kind, bool isShare, const QString &targetFolderId);

signals:
    void saveFileToCloudDiskReturn(const QString &, const QString &);
    void discussionIsClosed(bool closed, const QString &discussionId);
    // A discussion's first page names it otherwise than the session map did (its owner renamed
    // it elsewhere); the map holds the new name by then.
    void discussionRenamed(const QString &name, const QString &discussionId);
    void quitFromDiscussion(int);
    // The server refused a typed message of the session on screen: it is not in the chat, and
    // its text is for the message box again.
    void typedMessageRefused(const QString &content, const QString &reason);
    // A failed typed message goes out again through its mark: a copy of its text waiting in
    // the message box must not go out a second time.
    void typedMessageResent(const QString &content);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    enum Tag { FirstPage = 0, OlderPage = 1, Send = 2, Resend = 3, NewestPage = 4, Copy = 5 };
    // What a request remembers of its ask (its user info).
    struct RequestInfo {
        int tag = -1;
        QString sessionId;
        QString recordId;
    };
    struct PageAsk {
        QString sessionId;
        int sessionType = 0;
        bool isDiscussion = false;
        int pageSize = 0;
        bool reset = false;
    };
    struct CopyAsk {
        QString fileId;
        int kind = 0;
        bool isShare = false;
        QString targetFolderId;
    };

    static RequestInfo infoOf(const HTTPRequestSP &request);
    static bool isWriteTag(int tag);
    void startPage(int tag, const QString &path, const QString &sessionId);
    void startWrite(int tag, const QString &path, const QVariantMap &body, const QString &recordId);
    void startPending();
    void buildRows();
    // Rebuilds _rows from _messages as one model reset followed by one insert of every row.
    void rebuildAndAnnounce();
    void appendAtBottom(const QVariantMap &message);
    // Marks the id as held; false when a message with it is held already.
    bool hold(const QString &id);
    // Holds a message newer than every held one and shows it at the bottom; false when it is held already.
    bool showAtBottom(const QVariantMap &message);

    void handleFirstPage(const QVariantMap &reply);
    void handleOlderPage(const QVariantMap &reply);
    void handleNewestPage(const QVariantMap &reply);
    // In SessionModelSending.cpp:
    void handleSendReply(const QVariantMap &reply);
    void handleResendReply(const QVariantMap &reply);
    // refused: the server answered with a refusal (else the request never got an answer).
    void handleWriteFailure(const RequestInfo &info, const HTTPErrorSP &error, bool refused);
    // Takes the failed row of that record away; its row, or -1 when it showed none.
    int removeFailedRow(const QString &recordId);
    // Drops the failed rows of typed messages with that text, and their copies.
    void withdrawFailedCopies(const QString &content);
    void startCopy(const CopyAsk &ask);
    void finishWrite(const HTTPRequestSP &request);

    QString _sessionId;
    int _sessionType = 0;
    QStringList _knownIds;
    QString _lastId = QStringLiteral("-1");
    QString _orderId = QStringLiteral("-1");
    QVariantList _rows;
    QVariantList _messages; // newest first
    QStringList _dates;
    bool _hasNextPage = false;
    bool _isDiscussion = false;
    bool _resetOnNextLoad = false;
    QVariant _sessionInfo;
    QVariantMap _sessionMap;
    QMap<QString, QVariantMap> _pendingMessages; // local copies of sends by record id

    std::unique_ptr<HTTPRequestDelegate> _writeDelegate; // sends, resends, copies
    QList<HTTPRequestSP> _writeRequests;                 // writes in flight
    QSet<QString> _heldIds;                              // ids of _messages
    std::optional<PageAsk> _pendingOlderPage;
    std::optional<PageAsk> _pendingNewestPage;
    QList<CopyAsk> _pendingCopies;
};
