// Opening a document with the word processor: the configured program, or, when none is
// configured, the desktop's handler for the file type.
#pragma once

#include <cstdint>
#include <string>

namespace tessaro {

// Starts the program (a path or a name on the search path) with the document as its first
// argument and the blank-separated extra arguments after it, in the working folder (empty: the
// current one); with no program, the desktop opens the document. The document argument may come
// in double quotes, as callers write it for a command line; they are taken off. Returns the
// shell's result (above 32 on success).
int32_t AvviaPenndra(const std::string& program, const std::string& documentArgument,
                     const std::string& extraArguments, const std::string& workingFolder);

}  // namespace tessaro
