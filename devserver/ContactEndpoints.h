#pragma once

#include "DevServerContext.h"

#include <QVariantMap>

class DevCall;
class DevRouter;
struct DevColleague;
struct DevDepartment;

// The contact pickers' lists, all within the caller's company; ids are decimal texts and
// names plain UTF-8:
//   GET /pda/{uid}/contact?org_id=D&type=1 -> {orgs, contacts}: the departments right under D
//       and the colleagues sitting right in it ("0": the company's top); 4004 a department
//       of another company or none
//   GET /pda/{uid}/friend?order_id=O&page_size=N -> {friends, has_next_page}: the user's
//       friends after id O, at most N (100 at most)
//   GET /pda/{uid}/contact/search?key=K&order_id=0&page_size=N&type=T -> {contacts} (T 0:
//       colleagues) or {orgs} (T 1: departments) whose name holds K, letter case ignored
//   POST and DELETE /pda/{uid}/friend/{id}?type=0 -> {}: the colleague id joins or leaves
//       the user's friends (the contact card's link); 4004 no such user, 4003 a user of
//       another company, 4000 the user himself
// A colleague is {id, name, photo, title, org_id}; a department {id, name, photo, circle_id
// "0", parent_id}. Bad or missing query values: 4000 "请求参数错误".
// Admin (loopback only, see AdminEndpoints):
//   /admin/department {id?, company_id, parent_id?, name} -> {id}
//   /admin/friend     {user_id, friend_id} -> {}: the friend listing of user_id names friend_id
class ContactEndpoints
{
public:
    explicit ContactEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

    static QVariantMap personRecord(const DevColleague &colleague);
    static QVariantMap departmentRecord(const DevDepartment &department);

private:
    void contacts(DevCall &call);
    void friends(DevCall &call);
    // POST adds, DELETE removes.
    void changeFriend(DevCall &call, bool add);
    void search(DevCall &call);
    void addDepartment(DevCall &call);
    void addFriend(DevCall &call);

    DevServerContext &_context;
};
