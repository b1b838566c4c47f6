#include "dbengine/storage/file_swap.h"

#include <exception>

#include "dbengine/storage/commit_journal.h"
#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/lock_file.h"
#include "dbengine/storage/os/os_files.h"

namespace arca {

namespace {

class TSwap {
 public:
  explicit TSwap(TDataDirectory& Directory)
      : FDirectory(Directory), FEngine(Directory.DataEngine()), FInMemory(Directory.InMemory()) {}

  [[noreturn]] void Raise(TEngineErrorCode Code, const std::string& Name) const {
    FEngine.RaiseError(Code, {}, {}, FDirectory.ProperDataDirectoryName(), Name);
  }
  void Check(int32_t Result, const std::string& Name) const {
    if (Result < 0) Raise(static_cast<TEngineErrorCode>(-Result), Name);
  }
  // One step through the file registry, which refuses files in use in this process. The
  // operating-system layer syncs the folders of every rename and delete.
  // Deleted is set once the step removed a file, which no undo brings back.
  void Run(const TFileSwapStep& Step, bool& Deleted) const {
    if (Step.From == Step.To) return;
    if (FileExists(FEngine, Step.To, FInMemory, false)) {
      Check(DeleteFile(FEngine, Step.To, FInMemory), Step.To);
      Deleted = true;
    }
    if (!Step.From.empty()) Check(RenameFile(FEngine, Step.From, FInMemory, Step.To), Step.From);
  }
  // Renames the first Count steps back, last first; false when a step removed a file or a
  // rename back fails.
  bool Undo(const std::vector<TFileSwapStep>& Steps, size_t Count, bool Deleted) const {
    if (Deleted) return false;
    for (size_t index = Count; index-- > 0;)
      if (Steps[index].From != Steps[index].To)
        if (RenameFile(FEngine, Steps[index].To, FInMemory, Steps[index].From) < 0) return false;
    return true;
  }
  // The new file's contents reach the disk before the swap is recorded.
  void SyncFile(const std::string& Name) const {
    const int32_t handle = OSOpenFile(Name, true, false, false, false);
    if (handle < 0) Raise(FEngine.OSError(), Name);
    const bool synced = OSFlushFile(handle);
    if (!synced) FEngine.OSError();
    OSCloseFile(handle);
    if (!synced) Raise(ARCA_WRITEERR, Name);
  }

 private:
  TDataDirectory& FDirectory;
  TDataEngine& FEngine;
  bool FInMemory;
};

}  // namespace

void SwapFiles(TDataDirectory& Directory, const std::vector<TFileSwapStep>& Steps) {
  const TSwap swap(Directory);
  TDataEngine& engine = Directory.DataEngine();
  for (const TFileSwapStep& step : Steps)
    if (!step.From.empty() && !FileExists(engine, step.From, Directory.InMemory(), false))
      swap.Raise(ARCA_OSENOENT, step.From);
  TCommitJournal* journal = Directory.InMemory() ? nullptr : &Directory.Locks().CommitJournal();
  if (journal == nullptr || !journal->Active()) {
    bool deleted = false;
    for (const TFileSwapStep& step : Steps) swap.Run(step, deleted);
    return;
  }
  const bool sync = Directory.DataSession().JournalSync();
  if (sync)
    for (const TFileSwapStep& step : Steps)
      if (!step.From.empty()) swap.SyncFile(step.From);
  journal->Lock();
  try {
    TUninitialisedBytes& image = journal->Image();
    BeginJournalImage(image);
    AppendJournalInt32(image, static_cast<uint32_t>(Steps.size()));
    for (const TFileSwapStep& step : Steps) {
      AppendJournalName(image, step.From);
      AppendJournalName(image, step.To);
    }
    EndJournalImage(image, kJournalSwap);
    journal->Write(image, sync);
    // The steps carried out; a step counts once it ran, whether or not its record reached the
    // journal.
    size_t done = 0;
    bool deleted = false;
    try {
      while (done < Steps.size()) {
        swap.Run(Steps[done], deleted);
        ++done;
        if (done < Steps.size()) journal->SetStepsDone(static_cast<int32_t>(done), sync);
      }
    } catch (...) {
      // Renames alone are undone at once. Once a file was removed there is no way back: the swap
      // is finished here, and when that fails the journal stays valid and recovery finishes it.
      if (!deleted) {
        if (swap.Undo(Steps, done, deleted)) journal->Invalidate(sync);
        throw;
      }
      const std::exception_ptr failure = std::current_exception();
      try {
        for (; done < Steps.size(); ++done) swap.Run(Steps[done], deleted);
      } catch (...) {
        std::rethrow_exception(failure);
      }
    }
    // Every step ran. A journal that cannot be emptied now only makes the next recovery find the
    // swap finished.
    try {
      journal->Invalidate(sync);
    } catch (...) {
    }
  } catch (...) {
    journal->Unlock();
    throw;
  }
  journal->Unlock();
}

}  // namespace arca
