#pragma once

#include "DevServerContext.h"

#include <QList>
#include <QString>
#include <QVariantMap>

class DevCall;
class DevRouter;
struct DevDiscussion;
struct DevUser;

// The chat page's discussions as their members run them; ids are decimal texts, names plain
// UTF-8, "user_ids" one text of ids joined by ",":
//   GET    /pda/{uid}/discussion?type=3&order_id=&page_size=100&ids=[&keyword=K]
//          -> {discussions: [{id, name, type, owner_id, photo "", new_count, and for types 10
//          and 11 circle_id, circle_name}]}: the open discussions the user is a present
//          member of (whose name holds K), newest first; order_id: those below that id
//   POST   /pda/{uid}/discussion {name, user_ids} -> {id}: an ordinary discussion (type 0) of
//          the user, its owner, and those colleagues
//   GET    /pda/{uid}/discussion/{id}/members?type=0 -> {members: [{id, name, photo,
//          is_owner}]}: the present members, the owner first
//   POST   /pda/{uid}/discussion/{id}/invite?type=0|1|2 {user_ids}: add those colleagues,
//          remove those members, hand the discussion over to that one member
//   PUT    /pda/{uid}/discussion/{id} {name}: rename
//   DELETE /pda/{uid}/discussion/{id}?type=1 dissolve (closed for everybody), type=0 leave
// (GET and POST of "/pda/{uid}/discussion/{id}" itself, the messages, are BoxMessageEndpoints'
// and ChatEndpoints'.) What the server enforces, whatever the client shows: only present
// members of an open discussion act on it (4004 unknown or dissolved, 4003 not a member);
// only its owner adds, removes, hands over, renames and dissolves (4003); the owner does not
// leave (4010); the members of types 10 and 11 are those of their circle or organisation, so
// adding, removing and leaving are refused there (4010); at most 200 members (4010); names of 1
// to 20 characters once trimmed (4000); members named are colleagues of the user's company.
// Refusals are {"result" >= 400, "message"}; nothing is stored then.
class DiscussionEndpoints
{
public:
    explicit DiscussionEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

    static constexpr int MaxMembers = 200;
    static constexpr int MaxNameLength = 20;

private:
    void list(DevCall &call);
    void create(DevCall &call);
    void members(DevCall &call);
    void invite(DevCall &call);
    void rename(DevCall &call);
    void leaveOrDissolve(DevCall &call);

    // The discussion of the path when it is open and the caller a present member of it;
    // otherwise the refusal is sent and the result is invalid.
    DevDiscussion openDiscussion(DevCall &call);
    // False, with the refusal sent, when the caller does not own the discussion.
    bool checkOwner(DevCall &call, const DevDiscussion &discussion);
    // The ids of the body's "user_ids", each once; false, with the refusal sent, when the
    // text is not a list of ids or names none.
    static bool userIds(DevCall &call, const QVariantMap &body, QList<qint64> *ids);
    // False, with the refusal sent, when an id is not a usable colleague of the caller.
    bool checkColleagues(DevCall &call, const QList<qint64> &ids);
    void addMembers(DevCall &call, const DevDiscussion &discussion, const QList<qint64> &ids);
    void removeMembers(DevCall &call, const DevDiscussion &discussion, const QList<qint64> &ids);
    void handOver(DevCall &call, const DevDiscussion &discussion, const QList<qint64> &ids);

    DevServerContext &_context;
};
