// The engine's operating-system layer for files: thin wrappers of the POSIX calls with the
// behaviour the engine expects of its files, and the mapping of system error numbers to engine
// error codes.
//
// Names. Paths use '/'. A name resolves to the existing file whose last path component matches it
// ignoring ASCII case (OSFindFileName); a new file takes the name as given.
//
// Errors. A wrapper that fails records the system's error number at once as the calling thread's
// last operating-system error (OSGetLastError) and returns its failure value; OSErrorToEngineCode
// maps that number to an engine code.
//
// Sharing. The system has no share modes, so every file opened through this layer carries an
// open-file-description lock on one reserved byte, OSShareLockOffset: a read lock while it is
// open shared, a write lock while it is open exclusively, created, or being renamed or deleted.
// An open, create, rename or delete that meets a conflicting holder in any process fails with a
// sharing violation (EWOULDBLOCK, engine code 11013). The reserved byte lies above the largest
// table file and below the lowest lock byte of either lock-byte layout, so no engine range lock
// can touch it.
//
// Tests can install hooks around every open, create, write, truncate, sync, rename and delete
// (os_file_hooks.h) to count them, make one fail or imitate a crash.
//
// Range locks (OSLockFile) are non-blocking open-file-description locks: they belong to the open
// descriptor, not to the process, and vanish when it is closed or its process ends. They are
// write locks, so a range conflicts with every other holder; on a descriptor that could only be
// opened for reading they fall back to read locks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dbengine/storage/errors/engine_error_codes.h"

namespace arca {

// The reserved share byte (see above).
inline constexpr int64_t OSShareLockOffset = 0x7FFFFFFF00000000;
inline constexpr int64_t OSShareLockLength = 1;

// The calling thread's last operating-system error number (an errno value), 0 before any failure.
int32_t OSGetLastError();
// The engine code for an error number (default: the last one): 11010 not found, 11012 too many
// open files, 11013 access denied or sharing violation, 11014 bad handle, 11016 out of memory,
// 11023 no such device, 11025 not the same device, 11047 anything else.
TEngineErrorCode OSErrorToEngineCode();
TEngineErrorCode OSErrorToEngineCode(int32_t errorNumber);

std::string OSGetCurrentDirectory();
// The private folder for temporary files: "arca-<user id>" in $TMPDIR (or /tmp), created with mode
// 0700, with a trailing '/'. An existing folder of that name is used only when it is a real
// folder owned by the user and closed to others; otherwise "arca-<user id>-1", "-2" ... are tried.
// Empty when no folder can be had.
std::string OSGetTempPath();
// The host name, at most 15 characters.
std::string OSGetComputerName();
int32_t OSGetProcessID();
int32_t OSGetThreadID();

// The existing file that name denotes: name itself when it exists, else the entry of its folder
// whose name equals the last component ignoring ASCII case (the first in byte order when several
// do), else name unchanged.
std::string OSFindFileName(const std::string& name);
// 1 when the file carries no write permission bit (the read-only attribute), 0 when it does, -1
// when it does not exist (the last error is then "file not found").
int32_t OSFileIsReadOnly(const std::string& name);
// Last write time of a file that is not a folder, as local time in the packed DOS date-time form
// (times outside 1980..2107 are clamped to that range); -1 when there is no such file.
int32_t OSFileAge(const std::string& name);
// Whether a file that is not a folder exists (from its type; no time stamp is read).
bool OSFileExists(const std::string& name);

// Opens an existing regular file; returns its descriptor or -1. readOnly false needs read and
// write access. readOnly true still opens the descriptor for writing when the system allows it,
// so that write locks can be taken; the caller refuses writes. exclusive takes the share byte
// for writing, else for reading. temporary and hidden have no meaning on this system.
int32_t OSOpenFile(const std::string& name, bool readOnly, bool exclusive, bool temporary,
                   bool hidden);
// Creates a file for reading and writing, without sharing; returns its descriptor or -1. An
// existing file (also one whose name differs only in case) is emptied and reused, unless it carries
// the read-only attribute or is in use. A temporary file is created with O_EXCL and O_NOFOLLOW:
// it never replaces or follows anything that exists under its name.
int32_t OSCreateFile(const std::string& name, bool temporary, bool hidden);
bool OSCloseFile(int32_t handle);
// Deletes a file that nobody has open. A file with the read-only attribute is refused (access
// denied). syncFolder syncs the folder afterwards (OSSyncFolder); a failure of that sync is not
// reported, since the removal has happened: a caller that must know it is durable syncs the
// folder itself.
bool OSDeleteFile(const std::string& name, bool syncFolder = true);
// Renames or moves a file that nobody has open; never replaces an existing file (one whose name
// differs only in case counts, except the file itself). Across file systems the file is copied and
// the original deleted. The folders are synced afterwards as OSDeleteFile's are.
bool OSMoveFile(const std::string& oldName, const std::string& newName);

// Makes the entries of a folder durable (the creates, renames and deletes done in it): opens the
// folder, syncs it and closes it. False, with the last error set, on failure.
bool OSSyncFolder(const std::string& folder);

// Non-blocking range lock and unlock on a descriptor.
bool OSLockFile(int32_t handle, int64_t offset, int64_t length);
bool OSUnlockFile(int32_t handle, int64_t offset, int64_t length);
// Whether no other open file description holds a lock on any byte of the range (false, with the
// last error set, when the test fails).
bool OSRegionFree(int32_t handle, int64_t offset, int64_t length);
// One transfer at a position; the count transferred (short only at the end of the file), -1 on
// failure.
int32_t OSReadFile(int32_t handle, void* buffer, int32_t count, int64_t position);
int32_t OSWriteFile(int32_t handle, const void* buffer, int32_t count, int64_t position);
// Sets the end of the file at size.
bool OSTruncateFile(int32_t handle, int64_t size);
bool OSFlushFile(int32_t handle);
// Starts the write-back of the file's changed pages without waiting; a hint, errors are ignored.
void OSStartFlushFile(int32_t handle);
// The file's size, -1 on failure. The size queries read no time stamp of the file (a query of
// them would make each later write of the file change its inode, and its syncs dearer).
int64_t OSGetFileSize(int32_t handle);
// The same, -1 also when no name leads to the file any more (it was deleted while open).
int64_t OSGetLinkedFileSize(int32_t handle);
// The size of the file at name, taken as given (no case matching), -1 when there is none.
int64_t OSGetFileSize(const std::string& name);

// Clears list, then adds the name of every file (not folder) matching mask, a folder path followed
// by a pattern of '*' and '?' compared ignoring ASCII case, with or without its extension. The
// names come sorted ignoring ASCII case.
void OSListFiles(std::vector<std::string>& list, const std::string& mask, bool withExtension);

}  // namespace arca
