#pragma once

#include "CurrentUserSource.h"
#include "User.h"

#include <QTemporaryDir>

// Settings, caches and "config.ini" in a temporary folder, no proxy, and a signed-in account
// for the "Auth" header. Build one before anything reads settings.
class NetTestEnvironment : public CurrentUserSource
{
public:
    NetTestEnvironment();
    ~NetTestEnvironment() override;

    User *currentUser() override { return &_user; }
    User &user() { return _user; }
    QString path() const { return _dir.path(); }

private:
    QTemporaryDir _dir;
    User _user;
};
