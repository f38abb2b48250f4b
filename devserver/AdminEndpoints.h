#pragma once

#include "DevServerContext.h"

class DevCall;
class DevRouter;

// Test set-up and fault injection, reachable from loopback only. Every call carries
// "Content-Type: application/json" and no "Origin" header (else HTTP 403, see DevServer);
// all but the GET are POSTs with a JSON object body, and each answers {"result": 200, ...}
// or an error result:
//   /admin/fault        {path, method?, delay_ms?, result?, message?, fields?, non_json?, http_status?, drop?,
//                       times?}
//                       (fields: further reply fields of a forced result, e.g. {file_id, version, size})
//   /admin/fault/clear  {}
//   /admin/down         {seconds}
//   /admin/software     {mode: "none"|"newer"|"forced", version?, dispaly_version?, description?, file_name?}
//   /admin/clock        {now: "yyyy-MM-dd hh:mm:ss"} pins the Date check; {} releases it
//   /admin/account      {username, password, users: [{id?, company_id, company_name?, name?, lock_status?,
//                       department_id?, ...}]}
//   /admin/push         {user_id, type: "3"|"5"} or {user_id, payload: "raw text"}
//   /admin/login_log    {user_id} -> {"entries": [{company_id, remote_addr, login_time}]}
//   GET /admin/requests -> {"counts": {"GET /pda/userinfo": 2, ...}, "queries": {"GET /pda/{uid}/dynamic":
//                          ["circle_id=1&order_id=-1&page_size=10", ...], ...}}: requests answered
//                          since start or reset, per verb and route pattern, with the queries of
//                          the last 100 of each (decoded values, names in order); admin calls and
//                          paths without a route are not counted, faulted calls are; the
//                          top-level fields of a JSON object body join the query as
//                          "body.<key>=<value>" (e.g. "body.users_id=102,103")
//   /admin/requests/reset {}
// Chat messages posted as any user and held push notices: ChatEndpoints; discussions and
// single box rows: BoxMessageEndpoints. Circles, shares and folders or files with any names: DiskAdminEndpoints; activity
// records: DynamicEndpoints; the preview delay: PreviewEndpoints; departments and friends:
// ContactEndpoints; the share rows of an item (GET /admin/shares): ShareEndpoints.
// External links: OutChainEndpoints.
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
    void requestCounts(DevCall &call);
    void resetRequestCounts(DevCall &call);

    DevServerContext &_context;
};
