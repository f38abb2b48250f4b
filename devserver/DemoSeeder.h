#pragma once

class DevServerStore;

// Fills an empty store with the demo: two companies, the accounts of DemoAccounts.h, a few
// folders and files on demo's personal disk, box messages and circle activity items.
class DemoSeeder
{
public:
    static bool seed(DevServerStore &store);
};
