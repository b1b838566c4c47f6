// SwapFiles: the file swaps of a database folder (alteration, optimisation, upgrade, repair,
// restore) as one unit that a crash cannot leave half done.
//
// The caller writes the new files under temporary names first. SwapFiles then syncs them, records
// the steps in the folder's commit journal (commit_journal.h) and carries them out in order, each
// followed by a sync of the folders it touched; the journal keeps the number of steps done. A
// swap cut short before it was recorded changed nothing but the temporary files, which stay as
// they are; one cut short after it was recorded is finished by the recovery of the journal (roll
// forward) the next time the folder or one of its tables is opened.
//
// A step renames From to To, replacing an existing To; a step with an empty From deletes To
// (nothing when To does not exist). Names are full paths. Every file named must be closed in this
// process. The in-memory database runs the steps without a journal.
//
// A step that fails in this process: when the steps so far only renamed, they are renamed back
// and the journal is emptied, so nothing changed; once a file was removed the journal stays
// valid and recovery finishes the swap. Callers therefore put the removal of old files last.
#pragma once

#include <string>
#include <vector>

namespace arca {

class TDataDirectory;

struct TFileSwapStep {
  std::string From;
  std::string To;
};

// Runs Steps as above. A rename whose From is missing raises ARCA_OSENOENT before anything
// changes; a step that fails raises its error.
void SwapFiles(TDataDirectory& Directory, const std::vector<TFileSwapStep>& Steps);

}  // namespace arca
