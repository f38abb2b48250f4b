#pragma once

#include "DevServerContext.h"

class DevCall;
class DevRouter;

// The company's list of file extensions that clients never sync:
//   GET /pda/{uid}/filter_ext/filter_exts -> {"result": 200, "filter_exts": [".bak", ...]}
// and its test set-up (loopback admin path, see AdminEndpoints.h for the rules):
//   /admin/filter_exts  {company_id, filter_exts: [...]}; {company_id} alone empties the list
// The list is kept per company among the server settings; a company without one has none.
class FilterEndpoints
{
public:
    explicit FilterEndpoints(DevServerContext &context);
    void registerRoutes(DevRouter &router);

private:
    void filterExtensions(DevCall &call);
    void setFilterExtensions(DevCall &call);

    DevServerContext &_context;
};
