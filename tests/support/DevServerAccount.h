#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

class DevServerProcess;

// A user of an account of his own in the demo company (with the demo password), as the
// devserver's tests act as him.
struct DevServerAccount
{
    QString name;   // the username
    QString id;     // the user id
    QString diskId; // the top of his own disk

    // A new account of that username.
    static DevServerAccount add(DevServerProcess &server, const QString &username);
    // A call signed as him to "/pda/<his id>" + path; the reply object.
    QVariantMap call(DevServerProcess &server, const QByteArray &verb, const QString &path,
                     const QVariantMap &body = {}) const;
};
