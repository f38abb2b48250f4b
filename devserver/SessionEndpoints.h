#pragma once

#include "DevServerContext.h"

#include <QString>

class DevCall;
class DevRouter;

// The account and session endpoints: reachability probe, version check and installer,
// the account's companies, the contact card, the login log, the password change, the
// unread-count poll and photos.
class SessionEndpoints
{
public:
    explicit SessionEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void probe(DevCall &call);
    void software(DevCall &call);
    void installer(DevCall &call);
    void userInfo(DevCall &call);
    void contactCard(DevCall &call);
    void loginLog(DevCall &call);
    void changePassword(DevCall &call);
    void unreadCount(DevCall &call);
    void photo(DevCall &call);

    DevServerContext &_context;
};
