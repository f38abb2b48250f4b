#pragma once

#include "CurrentUserSource.h"
#include "User.h"

// The signed-in account the helpers see while a test runs: installed for the fixture's
// life, changed by the test through user().
class TestCurrentUser : public CurrentUserSource
{
public:
    TestCurrentUser() { CurrentUserSource::install(this); }
    ~TestCurrentUser() override { CurrentUserSource::uninstall(this); }
    TestCurrentUser(const TestCurrentUser &) = delete;
    TestCurrentUser &operator=(const TestCurrentUser &) = delete;

    User *currentUser() override { return &_user; }
    User &user() { return _user; }

private:
    User _user;
};
