#pragma once

#include "DevServerContext.h"

class DevCall;
class DevRouter;

// Test set-up and fault injection, reachable from loopback only. Every call is a POST with
// a JSON object body and answers {"result": 200, ...} or an error result:
//   /admin/fault        {path, method?, delay_ms?, result?, message?, fields?, non_json?, drop?, times?}
//                       (fields: further reply fields of a forced result, e.g. {file_id, version, size})
//   /admin/fault/clear  {}
//   /admin/down         {seconds}
//   /admin/software     {mode: "none"|"newer"|"forced", version?, dispaly_version?, description?, file_name?}
//   /admin/clock        {now: "yyyy-MM-dd hh:mm:ss"} pins the Date check; {} releases it
//   /admin/account      {username, password, users: [{id?, company_id, company_name?, name?, lock_status?, ...}]}
//   /admin/push         {user_id, type: "3"|"5"} or {user_id, payload: "raw text"}
//   /admin/login_log    {user_id} -> {"entries": [{company_id, remote_addr, login_time}]}
class AdminEndpoints
{
public:
    explicit AdminEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void addFault(DevCall &call);
    void clearFaults(DevCall &call);
    void takeDown(DevCall &call);
    void software(DevCall &call);
    void clock(DevCall &call);
    void account(DevCall &call);
    void push(DevCall &call);
    void loginLog(DevCall &call);

    DevServerContext &_context;
};
