/*
 * Keeps one process-wide maximum of requested block sizes, raised from the allocator hook and set
 * back to zero when a watch is constructed, so a second watch also resets the figure the first one
 * reads.
 */
#include "testsupport/LargestAllocation.h"

#include <atomic>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FARVIEW_ALLOCATION_HOOKS 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(FARVIEW_ALLOCATION_HOOKS)
#define FARVIEW_ALLOCATION_HOOKS 1
#endif

#ifdef FARVIEW_ALLOCATION_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

namespace testsupport {

namespace {

std::atomic<size_t> g_largest{0};

#ifdef FARVIEW_ALLOCATION_HOOKS
void OnAllocation(const volatile void*, size_t size)
{
    size_t seen = g_largest.load(std::memory_order_relaxed);
    // A failed exchange reloads seen with the current maximum, so the loop ends once size is
    // stored or another thread has stored one at least as large.
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}

void OnFree(const volatile void*) {}

// The hooks cannot be taken out again: they are put in once and watches
// only reset the figure.
bool InstallHooks()
{
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(&OnAllocation, &OnFree) != 0;
    return installed;
}
#else
bool InstallHooks() { return false; }
#endif

}  // namespace

LargestAllocation::LargestAllocation()
{
    InstallHooks();
    g_largest.store(0);
}

bool LargestAllocation::Counts() { return InstallHooks(); }

size_t LargestAllocation::Bytes() const { return g_largest.load(); }

}  // namespace testsupport
