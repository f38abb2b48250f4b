#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The "Auth" values of the current Date text. Requests to one path within one second carry
// the same value (the DES key derives from path and time, without salt), and signing costs more
// than the rest of building a request; a value is reused only when every input is the same.
// Entries of an earlier Date text are dropped as soon as another text is asked for. The
// signed account text, the same for every path of one second, is kept for the second too.
class AuthValueCache
{
public:
    QByteArray value(const QString &urlPath, const QString &userName, const QString &password,
                     const QString &companyId, const QString &dateText);

private:
    struct Entry
    {
        QString urlPath;
        QString userName;
        QString password;
        QString companyId;
        QByteArray value;
    };
    // Requests of one second touch a few paths; beyond this the oldest entry goes.
    static const int MaxEntries = 16;

    QString _dateText;
    QList<Entry> _entries;
    // The account the signed text was made for, within _dateText.
    QString _signedUserName;
    QString _signedPassword;
    QString _signedCompanyId;
    QByteArray _signedPlainText;
};
