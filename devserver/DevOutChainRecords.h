#pragma once

#include <QString>
#include <QtGlobal>

// An external link: items of one user's disk that anyone holding the link's address (its
// token) and its four-letter code may fetch. Times "yyyy-MM-dd hh:mm:ss"; expireAt empty:
// the link never expires.
struct DevOutChain
{
    qint64 id = 0;
    qint64 userId = 0;
    QString title;
    QString token;
    QString code;
    QString note;
    QString created;
    QString expireAt;
    int expireType = 1; // 1 permanent, 2 thirty days
    qint64 visits = 0;
    QString urlOverride; // an address the admin path set for client tests; empty: the public page
    bool isValid() const { return id > 0; }
};

// One linked file or folder.
struct DevOutChainItem
{
    qint64 itemId = 0;
    bool isFolder = false;
};
