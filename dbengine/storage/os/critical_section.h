// Heap-allocated critical sections, held through a pointer by their owner.
//
// A section is re-entrant for the thread that holds it: the owner may lock it again and must unlock
// it as many times. The life cycle is AllocCriticalSection, InitCriticalSection, any number of
// Lock/Unlock pairs, DoneCriticalSection, FreeCriticalSection.
#pragma once

#include <mutex>
#include <optional>

namespace arca {

// The lock record; only the routines below touch it.
struct TCriticalSection {
  std::optional<std::recursive_mutex> Mutex;  // present between Init and Done
};

// A new record, not yet initialised.
TCriticalSection* AllocCriticalSection();
void InitCriticalSection(TCriticalSection* section);
// Blocks until the calling thread holds the section. Raises std::bad_optional_access for a
// section that is not initialised.
void LockCriticalSection(TCriticalSection* section);
void UnlockCriticalSection(TCriticalSection* section);
// Ends the use of an initialised section; it must not be held.
void DoneCriticalSection(TCriticalSection* section);
// Frees the record (nil is allowed) and sets the reference to nil.
void FreeCriticalSection(TCriticalSection*& section);

// Holds a section for the lifetime of the guard, so that an exception leaves it unlocked.
class TCriticalSectionGuard {
 public:
  explicit TCriticalSectionGuard(TCriticalSection* section) : FSection(section) {
    LockCriticalSection(FSection);
  }
  ~TCriticalSectionGuard() { UnlockCriticalSection(FSection); }
  TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
  TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

 private:
  TCriticalSection* FSection;
};

}  // namespace arca
