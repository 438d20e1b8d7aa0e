#include "system/services/run_state.h"

#include <atomic>

namespace {
// Atomic because a program may ask from any thread while another starts or
// stops the engine under the entry lock.
std::atomic<int> g_Initialised{0};
std::atomic<int> g_Initialising{0};
}  // namespace

int IsEngineInitialised() { return g_Initialised.load(std::memory_order_acquire); }
int IsEngineInitialising() { return g_Initialising.load(std::memory_order_acquire); }
void SetEngineInitialised(int flag) { g_Initialised.store(flag, std::memory_order_release); }
void SetEngineInitialising(int flag) { g_Initialising.store(flag, std::memory_order_release); }
