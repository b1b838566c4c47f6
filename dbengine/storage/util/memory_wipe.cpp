#include "dbengine/storage/util/memory_wipe.h"

#include <string.h>

namespace arca {

void WipeMemory(void* memory, size_t count) {
  if (memory == nullptr || count == 0) return;
  explicit_bzero(memory, count);
}

void WipeString(std::string& text) {
  // Growing to the capacity never reallocates, so the whole owned buffer is reached.
  text.resize(text.capacity());
  WipeMemory(text.data(), text.size());
  text.clear();
}

}  // namespace arca
