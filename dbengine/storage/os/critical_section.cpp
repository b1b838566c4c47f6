/*
 * Backs each section with a recursive mutex kept in an optional: initialising emplaces it, ending
 * resets it, and locking or unlocking goes through value(), which throws when it is absent.
 */
#include "dbengine/storage/os/critical_section.h"

namespace arca {

TCriticalSection* AllocCriticalSection() {
  return new TCriticalSection();
}

void InitCriticalSection(TCriticalSection* section) {
  section->Mutex.emplace();
}

void LockCriticalSection(TCriticalSection* section) {
  section->Mutex.value().lock();
}

void UnlockCriticalSection(TCriticalSection* section) {
  section->Mutex.value().unlock();
}

void DoneCriticalSection(TCriticalSection* section) {
  section->Mutex.reset();
}

void FreeCriticalSection(TCriticalSection*& section) {
  delete section;
  section = nullptr;
}

}  // namespace arca
