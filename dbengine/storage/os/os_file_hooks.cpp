#include "dbengine/storage/os/os_file_hooks.h"

#include <atomic>

namespace arca {

namespace {

// Constant-initialised: no work at start-up.
std::atomic<TOSFileHooks*> InstalledHooks{nullptr};

}  // namespace

TOSFileHooks* OSSetFileHooks(TOSFileHooks* Hooks) {
  return InstalledHooks.exchange(Hooks, std::memory_order_acq_rel);
}

TOSFileHooks* OSFileHooks() {
  return InstalledHooks.load(std::memory_order_acquire);
}

}  // namespace arca
