// Backup of a database folder's tables into one file, the description of such a file, and the
// restore of tables from it (the format: database_backup_format.h).
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "dbengine/storage/data_directory.h"
#include "dbengine/storage/data_session.h"
#include "dbengine/storage/database_backup_format.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/file_swap.h"
#include "dbengine/storage/io/engine_file.h"
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/io/path_names.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/os/os_files.h"
#include "dbengine/storage/tablefiles/blob_file.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/tablefiles/index_file.h"
#include "dbengine/storage/util/md5_digest.h"
#include "platform/rtl/date_time.h"
#include "platform/rtl/date_time_text.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/string_list.h"

namespace arca {

namespace {

// Takes the date and time patterns from the process-wide format settings on each call, so the look
// of the log's time stamps follows whatever settings are in force at that moment.
std::string NowText() {
  const platform::TFormatSettings& settings = platform::FormatSettings();
  return platform::FormatDateTime(settings.ShortDateFormat + " " + settings.LongTimeFormat,
                                  platform::Now());
}

// The progress text of one copied file ("Customer (data)") and the folder that reports it.
struct TCopyProgress {
  // Borrowed: Backup and Restore point it at themselves and keep the record on their stack for the
  // length of one copy call.
  TDataDirectory* Directory;
  std::string Text;
};

// ClientData must be the TCopyProgress handed over together with this callback. The file name is
// ignored because Text already carries the table and the kind of file.
bool ReportCopyProgress(void* ClientData, const std::string& /*FileName*/, uint16_t Percent) {
  const auto& progress = *static_cast<const TCopyProgress*>(ClientData);
  progress.Directory->DoSteppedProgress(progress.Text, Percent);
  return true;
}

// The message of an exception for the log.
std::string FailureText(const std::exception_ptr& Failure) {
  // Rethrowing is how the stored exception gets its type back. Anything not derived from
  // std::exception has no text to give and becomes "unknown error".
  try {
    std::rethrow_exception(Failure);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Writes and reads the fields of a backup file.
class TBackupStream {
 public:
  // Keeps only a reference, so the file must outlive the stream. Position lives in the file, which
  // lets several streams over one file continue each other's work.
  explicit TBackupStream(TEngineFile& File) : FFile(File) {}
  template <typename T>
  void Write(T Value) {
    // The bytes go out as they lie in memory, so the template argument alone fixes the field's
    // width. Callers spell it out, as in Write<int32_t>, to match the layout that Read expects.
    FFile.Write(&Value, sizeof Value);
  }
  template <typename T>
  T Read() {
    T value;
    FFile.Read(&value, sizeof value, false);
    return value;
  }
  std::string ReadString() {
    std::string text;
    FFile.ReadString(text, false);
    return text;
  }

 private:
  TEngineFile& FFile;
};

// The header up to the table names: the signature is checked, the rest read.
struct TBackupHeader {
  double DateTime = 0;
  std::string Description;
  std::vector<std::string> Names;
};

// Leaves the file positioned at the first table entry, where Restore goes on reading. Names are
// appended, so Header must come in fresh.
void ReadBackupHeader(TDataEngine& Engine, TEngineFile& File, const std::string& BackupName,
                      TBackupHeader& Header) {
  TBackupStream stream(File);
  TMD5Digest digest;
  File.Read(&digest, sizeof digest, false);
  if (!Engine.IsAcceptedSignature(digest))
    Engine.RaiseError(ARCA_BADSIGNATURE, {}, {}, {}, BackupName);
  // Read only to move past the eight version bytes; the value plays no part in accepting the file.
  stream.Read<int64_t>();
  Header.DateTime = stream.Read<double>();
  Header.Description = stream.ReadString();
  const auto count = stream.Read<int32_t>();
  // Each name takes at least its length byte, so a count above the file's size cannot be true. A
  // count of 2000000000 in a file of 5000 bytes is refused here, before the loop starts.
  if (count < 0 || count > File.GetSize())
    Engine.RaiseError(ARCA_FILECORRUPT, {}, {}, {}, BackupName);
  for (int32_t i = 0; i < count; ++i) {
    Header.Names.push_back(stream.ReadString());
    if (!IsBareBackupName(Header.Names.back()))
      Engine.RaiseError(ARCA_FILECORRUPT, {}, {}, {}, BackupName);
  }
}

}  // namespace

// Both slashes and the colon are refused on every platform: "customer" passes, while "a/b", "a\b",
// "C:x" and ".." do not. NUL is looked for because a length-counted string can hold one, and a
// C-style file call would end the name there.
bool IsBareBackupName(std::string_view Name) {
  if (Name.empty() || Name == "." || Name == "..") return false;
  if (Name.find_first_of("/\\:") != std::string_view::npos) return false;
  return Name.find('\0') == std::string_view::npos;
}

// Failures inside the try are logged and turned into false rather than raised. The header with all
// names is written first, then each table's files in the order that Restore reads them back.
bool TDataDirectory::Backup(const std::string& BackupName, std::string_view BackupDescription,
                            uint8_t CompressionLevel, const platform::TStringList& BackupTables) {
  const std::string name = ProperDataDirectoryName();
  DoLog("Backup of database " + name + " started at " + NowText());
  TDataEngine& engine = DataEngine();
  // The backup is written beside its final name and takes that name only once complete.
  const std::string partName = BackupName + "." + std::to_string(OSGetProcessID()) + ".part";
  // Tells the handler whether there is a lock to release; a refusal because of an open transaction
  // comes before the lock is taken.
  bool locked = false;
  try {
    // The backup must not commit what the caller has not committed.
    if (FInTransaction) engine.RaiseError(ARCA_TRANSLOCK, {}, {}, name);
    // Taken before the first table is opened and held until the finished file has its final name,
    // so all tables are copied under one lock.
    Locks().TransLockDataDirectory();
    locked = true;
    {
      // The inner block ends the file object's life before the rename. On a failure, unwinding has
      // likewise destroyed it before the handler deletes the partial file.
      TEngineFile backup(engine);
      backup.SetFileName(partName);
      backup.SetExclusive(true);
      backup.CreateFile();
      DoLog("Backup file " + BackupName + " created");
      TBackupStream stream(backup);
      const TMD5Digest& digest = engine.SignatureDigest();
      backup.Write(&digest, sizeof digest);
      stream.Write<int64_t>(kBackupVersion);
      stream.Write<double>(platform::Now());
      backup.WriteString(std::string(BackupDescription));
      stream.Write<int32_t>(BackupTables.Count());
      // All names precede the first entry, which lets BackupInfo list the tables without walking
      // through their contents. The bare names are kept for the log and progress texts below.
      std::vector<std::string> bareNames;
      for (int32_t i = 0; i < BackupTables.Count(); ++i) {
        bareNames.push_back(ExtractFileNameNoExt(BackupTables.Strings(i), engine.DataExtension()));
        backup.WriteString(bareNames.back());
      }
      for (int32_t i = 0; i < BackupTables.Count(); ++i) {
        const std::string& table = bareNames[size_t(i)];
        DoLog("Starting backup of table " + table);
        TDataTable* dataTable = OpenDataTable(BackupTables.Strings(i), BackupTables.Strings(i),
                                              false, false, false, false, false, true);
        try {
          // The order is part of the format: Restore matches the files by position, using the same
          // kind numbers 0, 1 and 2.
          const std::pair<TEngineFile*, const char*> files[] = {
              {&dataTable->DataFile(), " (data) "},
              {&dataTable->IndexFile(), " (index) "},
              {&dataTable->BlobFile(), " (BLOBs) "}};
          const int32_t blobFields = dataTable->BlobFieldCount();
          for (size_t kind = 0; kind < 3; ++kind) {
            // Without BLOB fields nothing at all is written for the third file. Restore reaches
            // the same decision from the field count stored in the entry, so the two conditions
            // must stay in step.
            if (kind == 2 && blobFields == 0) break;
            TEngineFile& file = *files[kind].first;
            const std::string& path = file.FileName();
            // Drops the folder: "/db/customer.dat" gives "customer.dat". Without a slash, npos + 1
            // wraps to 0 and the whole name is taken.
            backup.WriteString(path.substr(path.find_last_of('/') + 1));
            // Stored once per table, between the data file's name and its size; Restore reads it
            // at exactly that place.
            if (kind == 0) stream.Write<int32_t>(blobFields);
            // The size of the table's file itself, whatever the compression level. Restore passes
            // this number to CopyFrom or SkipFrom to consume the stream that follows.
            const int64_t size = file.GetSize();
            stream.Write<int64_t>(size);
            DoLog("Backing up table " + table + files[kind].second + std::to_string(size) +
                  " bytes");
            TCopyProgress progress{this, table + kBackupProgressSuffixes[kind]};
            file.CopyTo(backup, CompressionLevel, &progress, ReportCopyProgress, ProgressPercent());
          }
        } catch (...) {
          CloseDataTable(dataTable, false, false, false, false);
          throw;
        }
        // Stands outside the try so that a close that raises is not attempted a second time by the
        // handler above.
        CloseDataTable(dataTable, false, false, false, false);
        DoLog("Backup of table " + table + " completed");
      }
      // Flushed and closed while the file still has its temporary name, so an error raised by
      // either step leaves an earlier backup of the same name untouched.
      backup.Flush();
      backup.CloseFile();
    }
    std::error_code failure;
    // Replaces an existing file of that name in one step. The part file lies in the same folder,
    // so the rename does not have to cross file systems.
    std::filesystem::rename(partName, BackupName, failure);
    if (failure) engine.RaiseError(ARCA_WRITEERR, {}, {}, {}, BackupName);
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    // Runs for every failure, including those that come before the part file has been created.
    OSDeleteFile(partName, false);
    if (locked) {
      try {
        // A second failure while unlocking is swallowed so that the log reports the one that
        // stopped the backup.
        Locks().TransUnlockDataDirectory();
      } catch (...) {
      }
    }
    DoLog("Error during backup of database " + name + " - " + FailureText(failure));
    return false;
  }
  Locks().TransUnlockDataDirectory();
  DoLog("Backup of database " + name + " completed at " + NowText());
  return true;
}

// Reads the header alone and takes no lock on the folder. Any failure gives false without a log
// entry, and the description and date stay as they were unless the whole header could be read.
bool TDataDirectory::BackupInfo(const std::string& BackupName, std::string& BackupDescription,
                                double& BackupDateTime, platform::TStringList& BackupTables) {
  BackupTables.Clear();
  try {
    TEngineFile backup(DataEngine());
    backup.SetFileName(BackupName);
    backup.SetExclusive(true);
    backup.OpenFile();
    TBackupHeader header;
    ReadBackupHeader(DataEngine(), backup, BackupName, header);
    BackupDescription = header.Description;
    BackupDateTime = header.DateTime;
    for (const std::string& table : header.Names) BackupTables.Add(table);
  } catch (...) {
    // Adding the names may have failed partway, so a partial list is not left to the caller.
    BackupTables.Clear();
    return false;
  }
  return true;
}

// BackupTables selects entries by name, ignoring case. A table asked for but absent from the file
// is passed over without an error. Failures inside the try are logged and give false.
bool TDataDirectory::Restore(const std::string& BackupName,
                             const platform::TStringList& BackupTables) {
  const std::string name = ProperDataDirectoryName();
  DoLog("Restore of database " + name + " started at " + NowText());
  TDataEngine& engine = DataEngine();
  // One flag for each of the two locks, because the restore can stop between taking them.
  bool locked = false;
  bool writeLocked = false;
  // The restored files, written under temporary names first and swapped in together at the end;
  // until then the folder's tables are untouched. The swap first renames the files it replaces
  // aside, then the new files into place, and removes the old ones last, so that a file in use
  // stops it before anything is lost.
  std::vector<TFileSwapStep> steps;
  std::vector<TFileSwapStep> asides;
  std::vector<TFileSwapStep> removals;
  try {
    if (FInTransaction) engine.RaiseError(ARCA_TRANSLOCK, {}, {}, name);
    Locks().TransLockDataDirectory();
    locked = true;
    TEngineFile backup(engine);
    // Opened before the write lock is asked for, so a backup file that cannot be opened does not
    // hold up readers of the folder.
    backup.SetFileName(BackupName);
    backup.SetExclusive(true);
    backup.OpenFile();
    DoLog("Backup file " + BackupName + " read");
    Locks().TransWriteLockDataDirectory();
    writeLocked = true;

    TBackupHeader header;
    ReadBackupHeader(engine, backup, BackupName, header);
    TBackupStream stream(backup);
    // Indexed by kind, in the order in which Backup writes a table's files.
    const std::string* extensions[] = {&engine.DataExtension(), &engine.IndexExtension(),
                                       &engine.BlobExtension()};
    // Cuts as many characters as the data extension has: "tmp1.dat" becomes "tmp1". From this
    // stem, entry 0 builds "tmp1_0.dat" and parks the replaced file as "tmp1_old0.dat".
    const std::string temporary = GetTempDataTableName();
    const std::string stem = temporary.substr(0, temporary.size() - engine.DataExtension().size());
    // Walks through every entry, asked for or not, since the file has no index and an entry's
    // start is known only once the one before has been read.
    for (size_t entry = 0; entry < header.Names.size(); ++entry) {
      const std::string dataName = stream.ReadString();
      const auto blobFields = stream.Read<int32_t>();
      // The entry's files are the table's own names in this folder, nothing else.
      const std::string table = ExtractFileNameNoExt(dataName, engine.DataExtension());
      if (!IsBareBackupName(dataName) || !IsBareBackupName(table) ||
          CompareTextInsensitive(dataName, table + engine.DataExtension()) != 0)
        engine.RaiseError(ARCA_FILECORRUPT, {}, {}, {}, BackupName);
      // Stays -1 when the table is not wanted. The loop stops at the first match, so a name listed
      // twice is restored once.
      int32_t asked = -1;
      for (int32_t i = 0; i < BackupTables.Count() && asked < 0; ++i)
        if (CompareTextInsensitive(
                ExtractFileNameNoExt(BackupTables.Strings(i), engine.DataExtension()), table) == 0)
          asked = i;
      // The caller's spelling is used for log and progress only; the files on disk take the name
      // stored in the backup.
      const std::string restoredName =
          asked >= 0 ? ExtractFileNameNoExt(BackupTables.Strings(asked), engine.DataExtension())
                     : table;
      // Plans the parking of an existing file without touching it yet. Where there is no such
      // file, no step is recorded, as renaming it would fail the swap.
      auto replace = [&](const std::string& Final, size_t Kind) {
        if (!FileExists(engine, Final, InMemory(), false)) return;
        const std::string parked =
            FDirectory + stem + "_old" + std::to_string(entry) + *extensions[Kind];
        asides.push_back({Final, parked});
        // The empty source marks a removal instead of a rename.
        removals.push_back({"", parked});
      };
      if (asked >= 0) DoLog("Starting restore of table " + restoredName);
      for (size_t kind = 0; kind < 3; ++kind) {
        if (kind == 2 && blobFields <= 0) {
          // A table without BLOB fields keeps no BLOB file of an earlier structure.
          if (asked >= 0) replace(FDirectory + table + *extensions[2], 2);
          break;
        }
        // The data file's name was consumed before the loop because the field count follows it;
        // the other two names are read here.
        const std::string fileName = kind == 0 ? dataName : stream.ReadString();
        if (CompareTextInsensitive(fileName, table + *extensions[kind]) != 0)
          engine.RaiseError(ARCA_FILECORRUPT, {}, {}, {}, BackupName);
        const auto size = stream.Read<int64_t>();
        // Must precede the casts to uint64_t, where -1 would turn into 18446744073709551615.
        if (size < 0) engine.RaiseError(ARCA_FILECORRUPT, {}, {}, {}, BackupName);
        if (asked < 0) {
          // The contents have to be passed over even when unwanted, or the next name would be read
          // from the middle of a stream.
          backup.SkipFrom(backup, uint64_t(size));
          continue;
        }
        DoLog("Restoring table " + restoredName + kRestoreLogKinds[kind] + std::to_string(size) +
              " bytes");
        const std::string built =
            FDirectory + stem + "_" + std::to_string(entry) + *extensions[kind];
        TEngineFile target(engine);
        target.SetFileName(built);
        target.SetInMemory(InMemory());
        target.SetExclusive(true);
        target.CreateFile();
        replace(FDirectory + table + *extensions[kind], kind);
        // Recorded after the file exists and before it is filled, so that the handler removes it
        // when the copy fails halfway.
        steps.push_back({built, FDirectory + table + *extensions[kind]});
        TCopyProgress progress{this, restoredName + kBackupProgressSuffixes[kind]};
        target.CopyFrom(backup, uint64_t(size), &progress, ReportCopyProgress, ProgressPercent());
        // Closed before the next file is begun, so that no target is still open when the swap
        // renames it.
        target.Flush();
        target.CloseFile();
      }
      if (asked >= 0) DoLog("Restore of table " + restoredName + " completed");
    }
    // One list in three phases. A table whose data and index files both exist gives six steps: two
    // renames aside, two into place, two removals.
    asides.insert(asides.end(), steps.begin(), steps.end());
    asides.insert(asides.end(), removals.begin(), removals.end());
    // Once the swap has succeeded the built files belong to the tables, so the handler must find
    // steps empty if something later raises. If the swap itself fails, the list is put back for
    // the cleanup.
    const std::vector<TFileSwapStep> built = std::move(steps);
    steps.clear();
    try {
      SwapFiles(*this, asides);
    } catch (...) {
      steps = built;
      throw;
    }
    Locks().TransWriteUnlockDataDirectory();
    writeLocked = false;
    backup.CloseFile();
  } catch (...) {
    const std::exception_ptr failure = std::current_exception();
    // A stopped swap may have left only some of the files under their temporary names, hence the
    // check before each deletion.
    for (const TFileSwapStep& step : steps)
      if (!step.From.empty() && FileExists(engine, step.From, InMemory(), false))
        DeleteFile(engine, step.From, InMemory());
    try {
      // Released in the reverse of the order in which they were taken.
      if (writeLocked) Locks().TransWriteUnlockDataDirectory();
      if (locked) Locks().TransUnlockDataDirectory();
    } catch (...) {
    }
    DoLog("Error during restore of database " + name + " - " + FailureText(failure));
    return false;
  }
  Locks().TransUnlockDataDirectory();
  DoLog("Restore of database " + name + " completed at " + NowText());
  return true;
}

}  // namespace arca
