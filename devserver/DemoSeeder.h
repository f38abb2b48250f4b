#pragma once

class DevServerStore;

// Fills a store with the demo, step by step: two companies, the accounts of DemoAccounts.h, a
// few folders and files on demo's personal disk, box messages and circle activity items (1);
// circles of both kinds with pictures, a folder of 250 entries and recycle bins, one of which
// demo may not empty (2); the circles' activity, shares and file versions (3); pictures, a
// document, awkward names and a path three folders deep on demo's own disk (4). Each step runs
// once per data folder, also for one kept from a run before the step existed.
class DemoSeeder
{
public:
    static bool seed(DevServerStore &store);
};
