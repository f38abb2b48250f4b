/*
 * Holds the process-wide service pointer atomically, without owning the service.
 */
#include "HotKeyService.h"

#include <atomic>

namespace {
std::atomic<HotKeyService *> gService{nullptr};
}

void HotKeyService::install(HotKeyService *service)
{
    gService.store(service);
}

void HotKeyService::uninstall(HotKeyService *service)
{
    HotKeyService *expected = service;
    // Clears the pointer only while it still names this service, so a newer one stays installed.
    gService.compare_exchange_strong(expected, nullptr);
}

HotKeyService *HotKeyService::installed()
{
    return gService.load();
}
