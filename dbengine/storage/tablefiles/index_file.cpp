/*
 * Keeps an index file's header and definition slots in memory as plain values and converts them to
 * file bytes, through the table's cipher when it is encrypted, only on reading and writing.
 * Opening runs in a fixed order: header, version and range checks, definitions, then the page
 * buffers, since each step relies on values the one before has read or checked. Changes touch
 * memory alone and raise one of two dirty flags, one for the header and one for the definitions,
 * which the two write methods test and clear separately. Slot positions tie the two together: a
 * definition and its root pages share an index, so adding or deleting an index changes both.
 */
#include "dbengine/storage/tablefiles/index_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/locale/char_classes.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/values/data_types.h"
#include "platform/rtl/text_utils.h"

namespace arca {

namespace {

constexpr char kPrimaryIndexName[] = "Primary";

// The length test comes first, so texts of different length never match, whatever the insensitive
// comparison makes of them.
bool SameName(std::string_view first, std::string_view second) {
  return first.size() == second.size() && CompareTextInsensitive(first, second) == 0;
}

}  // namespace

TIndexFile::TIndexFile(TIndexFileOwner& Owner) : TBufferedFile(Owner), FOwner(Owner) {}

// A destructor does not dispatch to further overrides, so the qualified call states which
// CloseFile runs.
TIndexFile::~TIndexFile() {
  if (IsOpen()) TIndexFile::CloseFile();
}

// The base open stands outside the try block, so only failures after it are cleaned up here. The
// old header and slots are reset first because ReadIndexDefinitions fills just the slots in use
// and would leave a previous file's definitions in the others.
void TIndexFile::OpenFile() {
  TBufferedFile::OpenFile();
  try {
    FHeader = TIndexHeader();
    FIndexDefinitions.fill(TIndexDefinition());
    ReadHeader();
    CheckVersionAndSignature(FHeader.VersionNum, kIndexFileVersion, FHeader.FileSignature);
    // IndexCount bounds the loop over the slots and the page size determines the buffer size, so
    // both must be checked before the two calls below use them.
    if (FHeader.IndexCount > kMaxSecondaryIndexes || FHeader.NextEndingPage < 1 ||
        !ValidIndexPageSize(GetIOBlockSize())) {
      RaiseFileError(ARCA_HEADERCORRUPT);
    }
    ReadIndexDefinitions();
    InitializeBuffers();
  } catch (...) {
    CloseFile();
    throw;
  }
}

// Only the header is marked dirty. The empty slots reach the file once a definition changes or
// WriteIndexDefinitions is forced.
void TIndexFile::CreateFile() {
  TBufferedFile::CreateFile();
  FHeader = TIndexHeader();
  FIndexDefinitions.fill(TIndexDefinition());
  FIndexesAreDirty = false;
  FHeader.VersionNum = kIndexFileVersion;
  FHeader.FileSignature = DataEngine().SignatureDigest();
  // Pages are numbered from 1 and 0 means no page, so an ending page of 1 stands for a file with
  // no pages in use.
  FHeader.NextEndingPage = 1;
  MarkHeaderDirty();
}

// Definitions changed but not yet written by WriteIndexDefinitions are lost here. FHeader is not
// reset, so its IndexCount can still show the old number although the slots are empty.
void TIndexFile::CloseFile() {
  FIndexDefinitions.fill(TIndexDefinition());
  TBufferedFile::CloseFile();
}

TBuffer* TIndexFile::NewBuffer() {
  return new TPage(*this, kUnsetContent);
}

void TIndexFile::BufferCorrupt() {
  TBufferedFile::RaiseFileError(ARCA_INDEXCORRUPT);
}

// A file of exactly the maximum size still passes.
void TIndexFile::CheckFileLimit() {
  if (FileSize() > DataEngine().MaximumFileSize()) RaiseFileError(ARCA_TABLEFULL);
}

void TIndexFile::IncEndingBlock() {
  ++FHeader.NextEndingPage;
  MarkHeaderDirty();
}

int32_t TIndexFile::GetMaxBuffers() {
  return CalcMaxBuffers(DataEngine().MaxIndexBufferSize(), DataEngine().MaxIndexBufferCount(),
                        GetBufferSize(), static_cast<int32_t>(sizeof(TPage)));
}

int32_t TIndexFile::GetIOBlockSize() {
  return DataTable().IndexPageSize();
}

int32_t TIndexFile::GetBufferSize() {
  return IndexPageBufferSize(GetIOBlockSize());
}

// --- Header ---

void TIndexFile::ReadHeader() {
  std::array<uint8_t, kIndexHeaderSize> bytes;
  ReadHeaderArea(0, bytes.data(), kIndexHeaderSize);
  if (DataTable().Encrypted()) DataTable().Decrypt(bytes.data(), kIndexHeaderSize);
  ReadIndexHeader(bytes.data(), FHeader);
}

// The stamp is raised before the header is converted, so the bytes written carry the new value.
// Encryption works on the local copy and leaves FHeader readable. The dirty flag falls only after
// the write call has returned, so a write that throws leaves the header due for writing.
bool TIndexFile::WriteHeader(bool ForceHeader) {
  if (!ForceHeader && !FHeader.IsDirty) return false;
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  std::array<uint8_t, kIndexHeaderSize> bytes;
  WriteIndexHeader(FHeader, bytes.data());
  if (DataTable().Encrypted()) DataTable().Encrypt(bytes.data(), kIndexHeaderSize);
  WriteHeaderArea(0, bytes.data(), kIndexHeaderSize, false);
  FHeader.IsDirty = false;
  return true;
}

void TIndexFile::UpdateHeaderStamp() {
  FHeader.UpdateStamp = NextUpdateStamp(FHeader.UpdateStamp);
  MarkHeaderDirty();
  DataTable().SetWrittenTo(true);
}

void TIndexFile::ClearHeader() {
  TBufferedFile::ClearHeader();
  FHeader.VersionNum = kIndexFileVersion;
  // The update stamp keeps rising, so that other sessions notice that the table was emptied.
  FHeader.NextEndingPage = 1;
  FHeader.NextFreePage = 0;
  FHeader.RootPages.fill(0);
  FHeader.DataRootPages.fill(0);
  MarkHeaderDirty();
}

// --- Definitions ---

void TIndexFile::ReadIndexDefinitions() {
  // ReadHeader must have run before. The count is tested again because this method can be called
  // on its own and the loop below indexes the slot array with it.
  if (FHeader.IndexCount > kMaxSecondaryIndexes) RaiseFileError(ARCA_HEADERCORRUPT);
  uint8_t* bytes = ReadTransferBuffer(kIndexDefinitionsSize);
  ReadHeaderArea(kIndexDefinitionsOffset, bytes, kIndexDefinitionsSize);
  if (DataTable().Encrypted()) DataTable().Decrypt(bytes, kIndexDefinitionsSize);
  for (int32_t slot = 0; slot <= FHeader.IndexCount; ++slot) {
    ReadIndexDefinition(bytes + slot * kIndexDefinitionSize, FIndexDefinitions[slot]);
  }
  // The full-text slot lies above the highest possible IndexCount, so the loop never reaches it.
  ReadIndexDefinition(bytes + kTextIndexPos * kIndexDefinitionSize,
                      FIndexDefinitions[kTextIndexPos]);
  FIndexesAreDirty = false;
}

// Calls the base OpenFile directly to get past this class's checks, and parses into a local header
// so that FHeader stays as it was. CloseFile does empty the slots in memory, so the result exists
// only in Slots. When it returns false, Slots and Count are unchanged.
bool TIndexFile::ReadSalvageableDefinitions(
    std::array<TIndexDefinition, kMaxIndexDefinitions>& Slots, uint8_t& Count) {
  std::vector<uint8_t> bytes(kIndexFileHeaderSize);
  try {
    TBufferedFile::OpenFile();
    ReadHeaderArea(0, bytes.data(), kIndexFileHeaderSize);
  } catch (const std::exception&) {
    CloseFile();
    return false;
  }
  CloseFile();
  // The header and the definitions are enciphered as two separate units, so they are deciphered
  // separately although they were read in one piece.
  if (DataTable().Encrypted()) {
    DataTable().Decrypt(bytes.data(), kIndexHeaderSize);
    DataTable().Decrypt(bytes.data() + kIndexDefinitionsOffset, kIndexDefinitionsSize);
  }
  TIndexHeader header;
  ReadIndexHeader(bytes.data(), header);
  for (int32_t slot = 0; slot < kMaxIndexDefinitions; ++slot)
    ReadIndexDefinition(bytes.data() + kIndexDefinitionsOffset + slot * kIndexDefinitionSize,
                        Slots[slot]);
  Count = header.IndexCount;
  // A count out of range is replaced by counting slots from 1 up to the first without a key field.
  // With a stored count of 200 and key fields in slots 1 to 3 but not in 4, Count becomes 3. The
  // limit of 30 keeps the full-text slot out of the count.
  if (Count > kMaxSecondaryIndexes) {
    Count = 0;
    while (Count < kMaxSecondaryIndexes && Slots[Count + 1].KeyFields[0] != 0) ++Count;
  }
  return true;
}

bool TIndexFile::WriteIndexDefinitions(bool Force) {
  if (!Force && !FIndexesAreDirty) return false;
  uint8_t* bytes = WriteTransferBuffer(kIndexDefinitionsSize);
  // Zeroing the whole area first keeps old buffer contents out of the unused slots between the
  // last index and the full-text slot.
  std::memset(bytes, 0, kIndexDefinitionsSize);
  const int32_t last = std::min<int32_t>(FHeader.IndexCount, kMaxSecondaryIndexes);
  for (int32_t slot = 0; slot <= last; ++slot) {
    WriteIndexDefinition(FIndexDefinitions[slot], bytes + slot * kIndexDefinitionSize);
  }
  WriteIndexDefinition(FIndexDefinitions[kTextIndexPos],
                       bytes + kTextIndexPos * kIndexDefinitionSize);
  // The area is enciphered as one unit, so this has to wait until the last slot is in place.
  if (DataTable().Encrypted()) DataTable().Encrypt(bytes, kIndexDefinitionsSize);
  WriteHeaderArea(kIndexDefinitionsOffset, bytes, kIndexDefinitionsSize,
                  DataTable().ForceBufferFlush());
  FIndexesAreDirty = false;
  return true;
}

// The reset clears the fields that are not copied below. Definition must not refer to Slot itself,
// because the reset would wipe it before the copy.
void TIndexFile::AssignDefinition(TIndexDefinition& Slot, const TIndexDefinition& Definition) {
  Slot = TIndexDefinition();
  Slot.IndexName = Definition.IndexName.substr(0, kMaxIndexNameLength);
  Slot.KeySize = Definition.KeySize;
  Slot.KeyDescending = Definition.KeyDescending;
  Slot.KeyCaseInsensitive = Definition.KeyCaseInsensitive;
  Slot.KeyUnique = Definition.KeyUnique;
  Slot.KeyCompressionType = Definition.KeyCompressionType;
  Slot.NoKeyStatistics = Definition.NoKeyStatistics;
  Slot.KeyFieldCount = Definition.KeyFieldCount;
  Slot.KeyFields = Definition.KeyFields;
  Slot.KeyDescendingFields = Definition.KeyDescendingFields;
}

void TIndexFile::SetIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition) {
  // The checked access refuses a position above 31 before anything changes, which covers the
  // unchecked root page access that follows.
  AssignDefinition(FIndexDefinitions.at(IndexPos), Definition);
  FHeader.RootPages[IndexPos] = 0;
  MarkDirty();
}

// KeySize, KeyFieldCount and the root pages stay, so the existing tree remains in use and the new
// key fields have to fit the old count and key size.
void TIndexFile::UpdateIndexDefinition(uint8_t IndexPos, const TIndexDefinition& Definition) {
  TIndexDefinition& slot = FIndexDefinitions.at(IndexPos);
  slot.IndexName = Definition.IndexName.substr(0, kMaxIndexNameLength);
  slot.KeyFields = Definition.KeyFields;
  slot.KeyDescendingFields = Definition.KeyDescendingFields;
  FIndexesAreDirty = true;
}

void TIndexFile::RaiseIndexError(TEngineErrorCode ErrorCode, const std::string& IndexName,
                                 const std::string& FieldName) const {
  DataEngine().RaiseError(ErrorCode, {}, {}, ProperDataDirectoryName(), GetProperFileName(),
                          FieldName, IndexName);
}

// Runs from the last key field to the first, so with several BLOB fields the error names the last
// one. A number that names no field is passed over. Callers check KeyFieldCount against the limit
// first, which keeps the index within KeyFields.
void TIndexFile::CheckKeyFieldTypes(const TIndexDefinition& Definition,
                                    const std::string& IndexName) {
  for (int32_t i = Definition.KeyFieldCount - 1; i >= 0; --i) {
    const auto fieldNum = static_cast<int16_t>(Definition.KeyFields[i]);
    const TFieldDefinition* field = FOwner.GetFieldDefinitionByNumber(fieldNum);
    if (field != nullptr && field->DataType == dtBlob) {
      RaiseIndexError(ARCA_SEARCHCOLREQD, IndexName, field->FieldName);
    }
  }
}

void TIndexFile::AddPrimaryIndex(const TIndexDefinition& NewIndexDefinition) {
  // A KeySize of 0 marks an empty slot. The automatic primary index may be replaced, one defined
  // explicitly may not.
  if (FIndexDefinitions[kPrimaryIndexPos].KeySize != 0 && !AutoPrimaryIndex()) {
    RaiseIndexError(ARCA_PRIMARYKEYREDEFINE, kPrimaryIndexName);
  }
  if (NewIndexDefinition.KeyFieldCount > kMaxIndexKeyFields) {
    RaiseIndexError(ARCA_INDEXLIMIT, kPrimaryIndexName);
  }
  CheckKeyFieldTypes(NewIndexDefinition, kPrimaryIndexName);

  TIndexDefinition& slot = FIndexDefinitions[kPrimaryIndexPos];
  AssignDefinition(slot, NewIndexDefinition);
  // CheckHeader accepts a primary slot only when it is unnamed and unique, so both are set
  // whatever the caller passed.
  slot.IndexName.clear();
  slot.KeyUnique = true;
  FHeader.RootPages[kPrimaryIndexPos] = 0;
  FHeader.DataRootPages[kPrimaryIndexPos] = 0;
  MarkDirty();
}

void TIndexFile::AddSecondaryIndex(const TIndexDefinition& NewIndexDefinition) {
  const std::string& name = NewIndexDefinition.IndexName;
  if (FHeader.IndexCount >= kMaxSecondaryIndexes ||
      NewIndexDefinition.KeyFieldCount > kMaxIndexKeyFields) {
    RaiseIndexError(ARCA_INDEXLIMIT, name);
  }
  if (name.empty()) RaiseIndexError(ARCA_INDEXNAMEREQUIRED, name);
  if (!IsIdentStartChar(name[0])) RaiseIndexError(ARCA_INVALIDINDEXNAME, name);
  const std::string_view trimmed = platform::Trim(name);
  // Slot 0 and the full-text slot are not compared. Both sides are trimmed for the comparison, so
  // "ByDate " collides with "bydate", while the name is stored untrimmed.
  for (int32_t slot = 1; slot <= FHeader.IndexCount; ++slot) {
    if (SameName(trimmed, platform::Trim(FIndexDefinitions[slot].IndexName))) {
      RaiseIndexError(ARCA_INDEXEXISTS, name);
    }
  }
  CheckKeyFieldTypes(NewIndexDefinition, name);

  // With two secondary indexes the new one takes slot 3 and IndexCount becomes 3, so the used
  // slots stay contiguous.
  const uint8_t position = FHeader.IndexCount + 1;
  AssignDefinition(FIndexDefinitions[position], NewIndexDefinition);
  FHeader.RootPages[position] = 0;
  FHeader.DataRootPages[position] = 0;
  FHeader.IndexCount = position;
  MarkDirty();
}

void TIndexFile::DeleteIndex(uint8_t IndexPos, bool AdjustIndexDefinitions) {
  if (IndexPos >= kMaxIndexDefinitions) throw std::out_of_range("TIndexFile::DeleteIndex");
  if (AdjustIndexDefinitions && IndexPos >= 1 && IndexPos <= kMaxSecondaryIndexes) {
    // Deleting slot 2 of 4 moves 3 and 4 to 2 and 3, each with its root pages, and lowers the
    // count to 3. Positions above the deleted one change, so a caller deleting several must go
    // from the highest down, as RepairHeader does.
    for (int32_t slot = IndexPos; slot < kMaxSecondaryIndexes; ++slot) {
      FIndexDefinitions[slot] = FIndexDefinitions[slot + 1];
      FHeader.RootPages[slot] = FHeader.RootPages[slot + 1];
      FHeader.DataRootPages[slot] = FHeader.DataRootPages[slot + 1];
    }
    FIndexDefinitions[kMaxSecondaryIndexes] = TIndexDefinition();
    FHeader.RootPages[kMaxSecondaryIndexes] = 0;
    FHeader.DataRootPages[kMaxSecondaryIndexes] = 0;
    if (FHeader.IndexCount > 0) --FHeader.IndexCount;
  } else if (IndexPos != kPrimaryIndexPos || !AutoPrimaryIndex()) {
    FHeader.RootPages[IndexPos] = 0;
    if (IndexPos == kPrimaryIndexPos) {
      FIndexDefinitions[kPrimaryIndexPos] = AutoPrimaryIndexDefinition();
    }
  }
  MarkDirty();
}

// Includes slot 0, so an empty NewName matches an unnamed primary index. The full-text index is
// not looked at.
bool TIndexFile::IndexExists(const std::string& NewName) const {
  const int32_t last = std::min<int32_t>(FHeader.IndexCount, kMaxSecondaryIndexes);
  for (int32_t slot = 0; slot <= last; ++slot) {
    if (SameName(FIndexDefinitions[slot].IndexName, NewName)) return true;
  }
  return false;
}

// Changes the number alone; the slots and root pages it adds or drops are left to the caller.
void TIndexFile::SetIndexCount(uint8_t Value) {
  if (Value > kMaxSecondaryIndexes) throw std::out_of_range("TIndexFile::SetIndexCount");
  if (FHeader.IndexCount == Value) return;
  FHeader.IndexCount = Value;
  MarkHeaderDirty();
}

// --- Pages ---

void TIndexFile::SetRootPageNumber(uint8_t IndexPos, int32_t Value) {
  int32_t& root = FHeader.RootPages.at(IndexPos);
  // An unchanged value leaves the header clean, which spares a write and a raised update stamp.
  if (root == Value) return;
  root = Value;
  MarkHeaderDirty();
}

void TIndexFile::SetDataRootPageNumber(uint8_t IndexPos, int32_t Value) {
  int32_t& root = FHeader.DataRootPages.at(IndexPos);
  if (root == Value) return;
  root = Value;
  MarkHeaderDirty();
}

// Reserves nothing: with a free chain starting at 7 it gives 7 on every call, and with an empty
// chain and NextEndingPage 12 it gives 12, until SetNextFreePageNumber or IncEndingBlock moves on.
int32_t TIndexFile::GetNextFreePageNumber() const {
  return FHeader.NextFreePage != 0 ? FHeader.NextFreePage : FHeader.NextEndingPage;
}

void TIndexFile::SetNextFreePageNumber(int32_t Value) {
  if (FHeader.NextFreePage == Value) return;
  FHeader.NextFreePage = Value;
  MarkHeaderDirty();
}

}  // namespace arca
