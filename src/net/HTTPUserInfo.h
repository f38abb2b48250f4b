#pragma once

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QVariant>

// The tag by which a request's owner recognises the reply (usually a small action code).
class HTTPUserInfo : public QObject
{
    Q_OBJECT
public:
    HTTPUserInfo(const QVariant &info, QObject *owner);
    static QSharedPointer<HTTPUserInfo> create(const QVariant &info, QObject *owner = nullptr);

    QVariant info() const { return _info; }
    QObject *owner() const { return _owner; }

private:
    QVariant _info;
    QPointer<QObject> _owner;
};

typedef QSharedPointer<HTTPUserInfo> HTTPUserInfoSP;
