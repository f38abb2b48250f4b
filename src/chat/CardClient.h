#pragma once

#include "BaseRestClient.h"

#include <QString>
#include <QVariantMap>

// The contact card's three calls: load a colleague's card, add them to the frequent contacts,
// remove them again. Only the reply for the person asked for last is passed on, so a card
// never shows one person's details with another's photo or link.
class CardClient : public BaseRestClient
{
    Q_OBJECT
public:
    explicit CardClient(QObject *parent = nullptr);

    void loadCard(const QString &userId);
    void addFriend(const QString &userId);
    void deleteFriend(const QString &userId);

signals:
    void addFriendFinish();
    void deleteFriendFinish();
    // A failed call gives a card with "result" -1 and the error text as "desc".
    void loadFinished(QString userId, QVariantMap card);

protected slots:
    void requestDidFinishLoad(const HTTPRequestSP &request) override;
    void requestDidFailLoad(const HTTPRequestSP &request, const HTTPErrorSP &error) override;

private:
    enum Tag { LoadCard = 0, AddFriend = 1, DeleteFriend = 2 };

    void start(Tag tag, const QString &method, const QString &path, const QString &userId);
    // Whether a reply is for the person asked for last; one for anybody else is stale.
    bool isCurrent(const HTTPRequestSP &request) const;

    QString _userId;
    QVariantMap _card;
};
