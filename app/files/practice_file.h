// The practice file (".TQ5"): a ZIP archive of every file of one practice's database folder, each
// under its bare name. Opening unpacks it into a new private work folder; saving packs the
// folder back, keeping the previous file as the one backup generation.
#pragma once

#include <string>

namespace tessaro {

// The folders the practice-file routines use (from the start-up settings).
struct TPracticeFolders {
  std::string cTempPath;  // root of the work folders
  std::string cBinPath;   // program folder: the working folder once a routine ends
};

// The backup name of a practice file: its last three characters (the extension) replaced by "~"
// and the first two of them ("Alfa.TQ5" -> "Alfa.~TQ").
std::string NomeBackupPratica(const std::string& fileName);

// Creates the work folder cTempPath + "/" + n (0700) for the smallest n from 1 that is free and
// unpacks the file into it (files 0600); returns the folder. When the file does not exist the
// folder stays empty. Raises Exception when the folder cannot be created, EZipError for a damaged
// archive or an entry whose name has a folder part, "." or ".." (nothing is written outside the
// folder); the folder is then left for the caller to delete, named in workFolder when given
// (set as soon as the folder exists).
std::string ApriFilePratica(const TPracticeFolders& folders, const std::string& fileName,
                            std::string* workFolder = nullptr);

// Packs every ordinary file directly in the work folder into the practice file. The new archive
// is written under a temporary name in the file's folder and synced; only then does the previous
// file become the backup and the new one take its name, so the name always holds a complete
// archive. Raises Exception or EZipError on failure, leaving the previous file in place.
void SalvaFilePratica(const TPracticeFolders& folders, const std::string& workFolder,
                      const std::string& fileName);

}  // namespace tessaro
