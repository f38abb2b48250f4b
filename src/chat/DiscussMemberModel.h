#pragma once

#include "AbstractHTTPRequestListModel.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

// The members of the discussion open on the chat page, and the actions that change it:
// remove or add members, hand it over, rename it, leave or dissolve it. The discussion is
// given as an index of the discussion list, but the model keeps its id and a copy of its
// record, since that list reloads under it; every action goes to the discussion it was asked
// for. The model runs one request at a time: what is asked while one runs waits in a queue
// and is sent when it ends, so a confirmed action is never dropped.
class DiscussMemberModel : public AbstractHTTPRequestListModel
{
    Q_OBJECT
public:
    explicit DiscussMemberModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;

    void loadMembers(const QModelIndex &discussion, int cachePolicy);
    void removeMember(const QString &memberId, const QModelIndex &discussion);
    void rename(const QString &name, const QModelIndex &discussion);
    void changeOwner(const QModelIndex &member, const QModelIndex &discussion);
    void quitDiscussion(const QModelIndex &discussion);

    QString discussionName() const;
    bool isOwner() const;
    QString discussionId() const { return _discussionId; }

    // No rows and no open discussion; a running or queued action still goes out.
    void clear();
    // The rows as shown, the add-member entry included.
    QVariantList memberRows() const { return _rows; }

    // The record of the entry that opens the add-members dialog (it has no "id").
    static QVariantMap addMemberEntry();

public slots:
    // Adds colleagues ("a,b,c") to the discussion opened or acted on last.
    void addMembers(const QString &userIds);

signals:
    void loadMembersFinishLoad(QVariantMap owner);
    void updateDiscussName(QString name, QModelIndex discussion);
    void changeAdminOk(QString newOwnerId, QModelIndex discussion);
    void quitDiscuss(int dissolved);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;
    void requestDidCancelLoad(const HTTPRequestSP &request) override;

private:
    enum Tag { Load = 0, Remove = 1, Add = 2, Rename = 3, HandOver = 4, Leave = 5, Dissolve = 6 };

    struct Action
    {
        int tag = Load;
        QString discussionId; // the discussion it was asked for, whatever is open when it goes out
        QString path;
        QString method;
        QVariantMap body;
        QString arg; // the new name, or the new owner's id
        int cachePolicy = 0;
    };

    // Takes the discussion of a list index as the open one; false when the index is invalid.
    bool openDiscussion(const QModelIndex &discussion);
    Action action(int tag, const QString &method, const QString &path, const QVariantMap &body = {}) const;
    void submit(const Action &action);
    void send(const Action &action);
    // Ends the running request's turn and sends the oldest queued action.
    void sendNext();
    // The action a request was sent for, kept in its user info.
    static Action actionOf(const HTTPRequestSP &request);
    bool isBusy() const { return _sending || isLoading(); }

    void membersLoaded(const Action &action, const QVariantList &members);
    void ownerHandedOver(const Action &action);
    void reloadIfOpen(const Action &action);
    // The list's index of a discussion now, invalid when the list no longer holds it.
    QModelIndex discussionIndex(const QString &id) const;
    QModelIndex discussionIndex() const { return discussionIndex(_discussionId); }

    QVariantList _rows;
    QString _discussionId;
    QVariantMap _discussion;
    QPointer<const QAbstractItemModel> _listModel;
    QList<Action> _queue;
    // From the send until the reply is handled (the request queue may start it later).
    bool _sending = false;
};
