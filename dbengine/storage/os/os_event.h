// Unnamed auto-reset events: a signal releases one wait and the event is not signalled again until
// the next OSSetEvent. A signal given while no one waits is kept for the next wait.
#pragma once

#include <cstdint>

namespace arca {

struct TOSEvent;  // the event behind a handle
using TOSEventHandle = TOSEvent*;

// A timeout that never runs out.
constexpr uint32_t OSInfiniteWait = 4294967295u;

// Results of OSWaitForEvent. An event has no owner, so a wait on it is never abandoned.
enum TOSWaitResult : int32_t {
  owAbandoned = 0,
  owSignalled = 1,
  owTimeout = 2,
  owFailed = 3,
};

// A new event, not signalled.
TOSEventHandle OSCreateEvent();
// Signals the event; false for a nil handle.
bool OSSetEvent(TOSEventHandle event);
// Waits until the event is signalled (and resets it) or timeoutMs have passed; owFailed for a nil
// handle.
TOSWaitResult OSWaitForEvent(TOSEventHandle event, uint32_t timeoutMs);
// Closes the event (nil is allowed) and sets the reference to nil. No thread may still wait on it.
void OSCloseEvent(TOSEventHandle& event);

}  // namespace arca
