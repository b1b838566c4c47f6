// Writing files so that a crash or a killed process leaves either the old or the new contents.
#pragma once

#include <sys/types.h>
#include <string>
#include <string_view>

namespace platform {

// Writes data to a new temporary file in the target's folder, syncs it, renames it over the
// target and syncs the folder. The target keeps its old contents until the rename. Raises
// Exception naming the path on failure; the temporary file is removed then.
void WriteFileReplacing(const std::string& path, std::string_view data, mode_t mode);

// Syncs a file's data and metadata to disk; raises Exception on failure.
void SyncFile(const std::string& path);

// Syncs a folder's entries (after creating, renaming or deleting files in it).
void SyncFolder(const std::string& folder);

// The folder part of a path ("." for a bare name).
std::string FolderOf(const std::string& path);

// Raises Exception with "<what> <path>: <system error text>" for the current errno.
[[noreturn]] void RaiseFileError(const char* what, const std::string& path);

}  // namespace platform
