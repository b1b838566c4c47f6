// File and folder routines of the application: tests that never fail, folder deletion and file
// search, opening a file with its associated program, and the names of generated documents.
#pragma once

#include <string>
#include <vector>

namespace tessaro {

// True when a file (not a folder) of that name exists.
bool EsisteFile(const std::string& path);
// True when a folder of that name exists.
bool EsisteCartella(const std::string& path);

// Deletes the folder with all its files and subfolders, going on past entries that cannot be
// deleted; symbolic links are removed, never followed. A path of three characters or fewer (a
// root) is never touched.
void EliminaCartella(const std::string& path);

// Appends folder + "/" + name for every entry of the folder, files and folders alike, whose name
// matches the mask ("*" and "?", letters compared without regard to case; "*.*" matches every
// name, "." and ".." included); with subfolders, repeats for every subfolder, depth first, after
// the folder's own entries.
void CercaFile(const std::string& folder, const std::string& mask, std::vector<std::string>& list,
               bool subfolders);

// True when a line of the file contains the text (case-sensitive). Raises Exception when the file
// cannot be opened.
bool FileContieneTesto(const std::string& text, const std::string& fileName);

// Opens the file with its associated program; a failure shows the error box
// "Impossibile avviare il file" with the reason on a second line.
void ApriFile(const std::string& path);
// The reason ApriFile shows for a shell result (empty for success or an unknown result).
std::string MotivoErroreApertura(int32_t shellResult, const std::string& path);

// The name under which a generated document is written: base + "." + extension, after deleting
// an existing file of that name; when it cannot be deleted, base + " (k)." + extension for the
// first k whose file is absent or could be deleted. In the name the first double quote becomes
// "«", the second "»" and every further one "'".
std::string NomeFileDocumento(const std::string& base, const std::string& extension);

// A text from a practice's data made fit to be one file-name part inside an output folder: '/'
// and '\' become '-', control characters are dropped, and a name of only dots becomes "_".
std::string ParteNomeFile(const std::string& text);

// The program's version as four numbers joined by "." (major, minor, release, build).
std::string VersioneProgramma();

}  // namespace tessaro
