/*
 * Shares one receiver pointer, never deleted here, between threads.
 */
#include "scanner/scan_events.h"

#include <atomic>

namespace vk {

namespace {
std::atomic<ScanEvents*> g_events{nullptr};
}  // namespace

// Release pairs with the acquire load, so a reader sees the receiver fully built.
void SetScanEvents(ScanEvents* events) { g_events.store(events, std::memory_order_release); }

ScanEvents* InstalledScanEvents() { return g_events.load(std::memory_order_acquire); }

}  // namespace vk
