#pragma once

class User;

// Where the helpers find the signed-in account. The session manager installs itself
// at construction; tests install their own source.
class CurrentUserSource
{
public:
    virtual ~CurrentUserSource() = default;
    virtual User *currentUser() = 0;

    static void install(CurrentUserSource *source);
    static void uninstall(CurrentUserSource *source);
    static CurrentUserSource *installed();
};
