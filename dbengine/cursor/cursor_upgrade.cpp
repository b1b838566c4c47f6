// The upgrade of an older table to the current format: the new files written under temporary
// names, swapped in together, then the table repaired.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/cursor/cursor_upgrade_work.h"
#include "dbengine/storage/file_swap.h"
#include "dbengine/storage/util/memory_wipe.h"
#include "platform/rtl/date_time_text.h"

namespace arca {

namespace {

std::string NowText() {
  return platform::FormatDateTime("", platform::Now());
}

// One upgraded file waiting for its swap.
struct TUpgradedFile {
  std::string TableFile;
  std::string BackupFile;  // the table file's name with its upgrade extension
  TTemporaryFile* Temporary;
};

// The file swaps of an upgrade, one unit for every file: an existing file with the upgrade
// extension goes, the old file takes that extension, the temporary file the table file's name.
// Nothing is swapped before every new file is written.
void SwapUpgradedFiles(TDataDirectory& Directory, const std::vector<TUpgradedFile>& Files) {
  std::vector<TFileSwapStep> steps;
  for (const TUpgradedFile& file : Files) {
    steps.push_back({std::string(), file.BackupFile});
    steps.push_back({file.TableFile, file.BackupFile});
    steps.push_back({file.Temporary->Name(), file.TableFile});
  }
  SwapFiles(Directory, steps);
  for (const TUpgradedFile& file : Files) file.Temporary->Keep();
}

// An old file of the table, opened exclusively to be read over.
void OpenOldFile(TEngineFile& File, const std::string& Name, bool InMemory) {
  File.SetFileName(Name);
  File.SetInMemory(InMemory);
  File.SetExclusive(true);
  File.OpenFile();
}

}  // namespace

void TDataCursor::UpgradeTable(bool SendProgress, bool SendLog) {
  FDataDirectory->CheckTransaction();
  CheckNotOpen();
  CheckExclusive();
  CheckNotReadOnly();

  TDataEngine& engine = DataEngine();
  TUpgradeContext Context(*this, *FDataDirectory, FTableName);
  const std::string dataName = Context.FileName(engine.DataExtension());
  const std::string indexName = Context.FileName(engine.IndexExtension());
  const std::string blobName = Context.FileName(engine.BlobExtension());

  TEngineFile oldData(engine);
  OpenOldFile(oldData, dataName, Context.InMemory);
  uint8_t oldHeader[kLegacyDataHeaderSize];
  ReadAt(oldData, 0, oldHeader, kLegacyDataHeaderSize);
  Context.Version = oldHeader[kLegacyVersionOffset];
  if (Context.Version == kDataFileVersion) {
    DoLog(FTableName + " is already at the highest " + "table version of " + CurrentVersionText() +
          ", upgrade aborted");
    return;
  }
  if (Context.Version > kDataFileVersion) {
    DoLog(FTableName + " is already at a higher " +
          "table version then the current engine version" + ", upgrade aborted");
    return;
  }
  DoLog("Upgrade of table " + FTableName + " to version " + CurrentVersionText() + " started at " +
        NowText());

  ReadLegacyDataHeader(oldHeader, Context.Old);
  if (Context.Old.Encrypted) {
    Context.Password = RequirePassword(FDataDirectory->DataSession(), Context.Old.Password);
    if (Context.Password == nullptr) RaiseError(ARCA_NOTSUFFTABLERIGHTS);
  }
  WipeString(Context.Old.Password);
  Context.Header = ConvertLegacyHeader(Context.Old, engine.SignatureDigest());
  Context.Header.VersionNum = kDataFileVersion;
  Context.Header.BlobBlockSize = RoundUpTo8(Context.Old.BlobBlockSize);
  if (Context.Version < 4)
    Context.Header.LastBlobSignature =
        Context.Old.BlobFieldCount * std::max(Context.Old.NextEndingRecord - 1, 0);
  if (Context.Old.Encrypted) {
    uint8_t digest[16];
    MD5DigestToBytes(Context.Password->Digest(), digest);
    engine.Encrypt(Context.Password->Data(), digest, sizeof(digest));
    Context.Header.Digest = MD5DigestFromBytes(digest);
  }

  // Every new file is written completely before any of them replaces an old one.
  std::vector<std::unique_ptr<TTemporaryFile>> temporaries;
  std::vector<TUpgradedFile> swaps;
  auto newFile = [&](const std::string& Extension, const std::string& TableFile,
                     const std::string& UpgradeExtension) -> TTemporaryFile& {
    temporaries.push_back(std::make_unique<TTemporaryFile>(engine, Context.TempFileName(Extension),
                                                           Context.InMemory));
    swaps.push_back({TableFile, Context.FileName(UpgradeExtension), temporaries.back().get()});
    return *temporaries.back();
  };

  TTemporaryFile& data =
      newFile(engine.DataTempExtension(), dataName, engine.DataUpgradeExtension());
  UpgradeDataFile(Context, oldData, data);
  oldData.CloseFile();

  if (FileExists(engine, indexName, Context.InMemory, /*IsHidden=*/false)) {
    TEngineFile oldIndex(engine);
    OpenOldFile(oldIndex, indexName, Context.InMemory);
    TTemporaryFile& index =
        newFile(engine.IndexTempExtension(), indexName, engine.IndexUpgradeExtension());
    UpgradeIndexFile(Context, oldIndex, index);
    index.Finish();
    oldIndex.CloseFile();
  }

  if (Context.Header.BlobFieldCount > 0) {
    TEngineFile oldBlob(engine);
    OpenOldFile(oldBlob, blobName, Context.InMemory);
    TTemporaryFile& blob =
        newFile(engine.BlobTempExtension(), blobName, engine.BlobUpgradeExtension());
    // A repack of the chains turns the records' references, so the new data file stays open.
    UpgradeBlobFile(Context, oldBlob, blob, data.File());
    blob.Finish();
    oldBlob.CloseFile();
  }
  data.Finish();

  SwapUpgradedFiles(*FDataDirectory, swaps);
  temporaries.clear();

  // The repair's close clears the callbacks; the upgrade's last line still goes to them.
  void* const logData = FLogClientData;
  const pLogCallback log = FLogCallback;
  void* const progressData = FSteppedProgressClientData;
  const pSteppedProgressCallback progress = FSteppedProgressCallback;
  RepairTable(/*VerifyOnly=*/false, /*FixBlobSignatures=*/true, SendProgress, SendLog,
              /*ForceIndexRebuild=*/false, /*RecoverDeletedRecords=*/false);
  SetLogCallback(logData, log);
  SetSteppedProgressCallback(progressData, progress);
  DoLog("Upgrade of table " + FTableName + " to version " + CurrentVersionText() +
        " completed at " + NowText());
  SetSteppedProgressCallback(nullptr, nullptr);
  SetLogCallback(nullptr, nullptr);
}

}  // namespace arca
