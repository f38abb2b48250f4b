#pragma once

#include "AbstractHTTPRequestListModel.h"

#include <QList>
#include <QPersistentModelIndex>
#include <QString>
#include <QVariant>

#include <memory>

class AttachmentCopyQueue;

// The latest attachments of one chat (a colleague or a discussion), newest first, one record
// map per row (role RowMap), and the copy of one of them into the user's own disk.
// A list request runs on the base's delegate; copies run on a delegate of their own, so one
// never cancels the other, and a copy asked while anything runs waits its turn.
class RecentFileModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit RecentFileModel(QObject *parent = nullptr);
    ~RecentFileModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // The chat on screen: the colleague's user id or the discussion id.
    void setFolderId(const QString &sessionId);
    // The chat's row in the session list (its RowMap "name" is the chat's name).
    void setSessionIndex(const QModelIndex &index);
    // Asks for the chat's list. Ignored while the same chat's list is on its way; another
    // chat's request running is cancelled.
    void loadAttachments(const QString &circleId, int unused, bool discussion);
    // kind 0 a file, any other a folder; shared: the item comes from a chat without circle.
    void saveFileToCloudDisk(const QString &itemId, const int &kind, bool shared, const QString &targetFolderId);
    // Cancels a running list request and empties the list.
    void clear();

    // Of the list on screen.
    QString circleId() const;
    QString sessionName() const;
    QString sessionId() const;
    bool isDiscussion() const;

signals:
    // Empty detail: the copy is made; else the server's reason.
    void saveFileToCloudDiskReturn(const QString &text, const QString &detail);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    bool _isDiscussion = false;         // of the list on screen
    bool _requestedDiscussion = false;  // of the chat last asked for
    QString _sessionId;
    QString _circleId;
    QPersistentModelIndex _sessionIndex;
    QList<QVariant> _records;

    std::unique_ptr<AttachmentCopyQueue> _copies;
};
