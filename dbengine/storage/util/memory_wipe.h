// Zeroing of memory that held secrets (passwords, cipher key schedules), done so that the compiler
// cannot drop it as a dead store.
#pragma once

#include <cstddef>
#include <string>

namespace arca {

// Zeroes count bytes at memory (nullptr or 0 bytes: nothing).
void WipeMemory(void* memory, size_t count);

// Zeroes every byte the string owns, up to its capacity, and leaves it empty.
void WipeString(std::string& text);

}  // namespace arca
