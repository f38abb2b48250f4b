#pragma once

#include <QString>
#include <QtGlobal>

// A sign-in name with its password; one account may hold a user in several companies.
struct DevAccount
{
    qint64 id = 0;
    QString username;
    bool isValid() const { return id > 0; }
};

// What a user of one company is and shows of himself.
struct DevUserProfile
{
    qint64 companyId = 0;
    QString companyName;
    QString name;
    QString title;
    QString orgs;
    QString mobile;
    QString email;
    QString tel;
    QString signature;
    QString photo;       // photo stamp; empty when the user has no photo
    bool visible = true; // whether colleagues see the phone numbers and the e-mail address
    int lockStatus = 0;  // 0 usable; 1 no such account, 2 company frozen, 3 not activated, 4 expired
    QString expireInfo;  // shown for lock status 4
};

// The user of one account inside one company, joined with what the replies need of the company.
struct DevUser : DevUserProfile
{
    qint64 id = 0;
    qint64 accountId = 0;
    QString servicePhone;
    QString serviceQq;
    QString serviceMail;
    qint64 syncDiskId = 0;

    bool isValid() const { return id > 0; }
};

// What a new user of an account is made of (admin path and demo seed); companyName is used
// when the company does not exist yet.
struct DevUserSpec : DevUserProfile
{
    qint64 id = 0; // 0: the next free id
};
