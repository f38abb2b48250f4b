#pragma once

class DevClock;
class DevServerControl;
class DevServerStore;
class FaultInjector;
class PushPublisher;
class RequestCounter;
struct DevServerConfig;

// What every endpoint file may use; owned by DevServer.
struct DevServerContext
{
    const DevServerConfig &config;
    DevServerStore &store;
    DevClock &clock;
    FaultInjector &faults;
    PushPublisher &push;
    RequestCounter &requests;
    DevServerControl *control = nullptr; // set once the listener exists
};
