// Table streams: the records of a cursor saved into a memory stream and loaded from one.
#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "dbengine/cursor/blob_value_copy.h"
#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/maintenance_callbacks.h"
#include "dbengine/cursor/table_stream_format.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/data_file.h"
#include "dbengine/storage/util/md5_digest.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/value_convert.h"
#include "platform/rtl/silent_abort.h"

namespace arca {

namespace {

// Copies the value's bytes in the machine's own order, so the width in the stream follows from T
// alone. Callers name T explicitly, as in Append<uint16_t>, because a deduced int would write four
// bytes where TStreamReader reads two.
template <typename T>
void Append(std::vector<uint8_t>& Out, T Value) {
  uint8_t bytes[sizeof(T)];
  std::memcpy(bytes, &Value, sizeof(T));
  Out.insert(Out.end(), bytes, bytes + sizeof(T));
}

// A stream field and the table field it loads into.
struct TStreamField {
  // Type, size and decimals are those the stream declares, and they set how many bytes each value
  // takes; Target and Position belong to the open table. The two sides may differ, in which case
  // LoadFromStream converts the value.
  uint8_t DataType = 0;
  uint16_t DataSize = 0;
  uint8_t DataDecimals = 0;
  const TFieldDefinition* Target = nullptr;
  uint16_t Position = 0;
};

// One record as the stream carries it.
struct TStreamRecord {
  // The defaults matter for kStreamData, whose records carry no header: such a record counts as
  // live, with number 0 and no hash.
  int32_t Number = 0;
  int32_t ID = 0;
  TMD5Digest Hash{};
  bool HasHash = false;
  uint8_t Status = kRecordLive;
};

// Reads a stream front to back; every read checks what remains and raises the load error with
// Message when the stream is too short.
class TStreamReader {
 public:
  // Keeps a view, not a copy: Source must outlive the reader and every pointer that Take returns.
  TStreamReader(TDataCursor& Cursor, std::span<const uint8_t> Source)
      : FCursor(Cursor), FSource(Source) {}

  size_t Remaining() const { return FSource.size() - FPos; }
  size_t Consumed() const { return FPos; }
  bool AtEnd() const { return FPos >= FSource.size(); }
  const uint8_t* Take(size_t Count, const char* Message) {
    // Count is compared with what remains rather than added to FPos, so a huge count cannot wrap
    // round and pass. FPos moves only after the check.
    if (Count > Remaining()) Fail(Message);
    const uint8_t* data = FSource.data() + FPos;
    FPos += Count;
    return data;
  }
  template <typename T>
  T Read(const char* Message) {
    // Copied with memcpy because the value may start at any byte offset, where reading through a
    // cast pointer would not be allowed.
    T value;
    std::memcpy(&value, Take(sizeof(T), Message), sizeof(T));
    return value;
  }
  [[noreturn]] void Fail(const char* Message) const {
    FCursor.CheckError(ARCA_LOADSTREAMERROR, Message);
    throw std::logic_error(Message);  // not reached: CheckError raises
  }

 private:
  TDataCursor& FCursor;
  std::span<const uint8_t> FSource;
  size_t FPos = 0;
};

constexpr const char* kBadField = "Invalid field definitions in stream data";
constexpr const char* kBadValue = "Invalid data value in stream data";

}  // namespace

// Writes the signature, the version, the field definitions and then the records up to the end of
// Dest, with no record count. Mode is not stored in the stream, so LoadFromStream must be given
// the same one: it decides whether each record has a header.
void TDataCursor::SaveToStream(std::vector<uint8_t>& Dest, uint8_t Mode, bool /*SendProgress*/) {
  RequireOpen();
  Dest.clear();
  const TMD5Digest& digest = DataEngine().SignatureDigest();
  const auto* digestBytes = reinterpret_cast<const uint8_t*>(&digest);
  Dest.insert(Dest.end(), digestBytes, digestBytes + sizeof digest);
  Append<int64_t>(Dest, kStreamVersion);
  Append<uint16_t>(Dest, FFieldCount);
  for (uint16_t position = 1; position <= FFieldCount; ++position) {
    const TFieldDefinition& field = *GetFieldDefinitionByPos(position);
    Dest.push_back(field.DataType);
    Append<uint16_t>(Dest, field.DataSize);
    Dest.push_back(field.DataDecimals);
    // The length goes out as one byte, so a longer name is cut to 255 bytes to keep the length and
    // the bytes that follow it in step.
    const size_t length = std::min<size_t>(field.FieldName.size(), 255);
    Dest.push_back(static_cast<uint8_t>(length));
    Dest.insert(Dest.end(), field.FieldName.begin(), field.FieldName.begin() + length);
  }

  std::vector<uint8_t> record(FRecordSize);
  std::vector<uint8_t> value;
  std::vector<uint8_t> content;
  auto writeRecord = [&](bool Deleted) {
    // The copied range holds the record number, ID and hash in the order in which LoadFromStream
    // reads them, and the status byte follows.
    if (Mode != kStreamData) {
      Dest.insert(Dest.end(), record.begin() + kRecordNumberOffset,
                  record.begin() + kRecordHeaderSize);
      Dest.push_back(RecordSlotStatus(record.data()));
    }
    for (uint16_t position = 1; position <= FFieldCount; ++position) {
      const TFieldDefinition& field = *GetFieldDefinitionByPos(position);
      // A BLOB field's value in the record is a reference, so the buffer has room for one even
      // when the field's DataSize is smaller.
      value.assign(std::max<size_t>(field.DataSize, kBlobReferenceSize) + 1u, 0);
      bool blank = true;
      // A deleted record's values are not loaded again; its BLOB chains may be gone.
      if (!Deleted) GetField(position, record, value, blank);
      if (blank && field.DataType == dtBlob) {
        Dest.push_back(0);
        continue;
      }
      if (blank) {
        Dest.push_back(0);
      } else if (field.DataType == dtBlob) {
        // The reference has no meaning in another table, so the whole content is written, preceded
        // by its length. An empty but present BLOB gives length 0, which stays distinct from a
        // blank field's single 0 byte.
        ReadWholeBlob(*this, position, record, false, content);
        Dest.push_back(kStreamValuePresent);
        Append<int32_t>(Dest, static_cast<int32_t>(content.size()));
        Dest.insert(Dest.end(), content.begin(), content.end());
      } else {
        Dest.push_back(kStreamValuePresent);
        Dest.insert(Dest.end(), value.begin(), value.begin() + field.DataSize);
      }
    }
  };

  TProgressSteps progress(ProgressPercent());
  uint16_t percent = 0;
  if (Mode == kStreamChanges) {
    const int32_t total = FDataTable->PhysicalRecordsUsed();
    for (int32_t number = 1; number <= total; ++number) {
      TRecord* slot = nullptr;
      {
        // The slot is copied and given back inside the read scope; writeRecord then works on the
        // copy after the scope has ended.
        TReadScope read(*this);
        if (!GetRecord(number, false, kDirectionNone, slot, false)) {
          --number;  // the table changed: read the slot again
          continue;
        }
        std::memcpy(record.data(), slot->Buffer(),
                    std::min<size_t>(record.size(), size_t(slot->Size())));
        PutRecord(slot);
      }
      const uint8_t status = RecordSlotStatus(record.data());
      // A change stream holds only slots whose status is not live. A deleted one is still written
      // with its header and one 0 byte per field, since the reader expects a flag for each field.
      if (status != kRecordLive) writeRecord(status == kRecordDeleted);
      if (progress.Advance(number, total, percent)) DoProgress(percent);
    }
  } else {
    const int32_t total = RecordCount();
    int32_t done = 0;
    SetToBegin();
    while (GetNextRecord(record) == 0) {
      // The header is cut from this buffer, so the record's number is set in it first; kStreamCopy
      // hands that number on when it loads the row.
      SetRecordSlotNumber(record.data(), CurRecordNumber());
      writeRecord(false);
      if (progress.Advance(++done, total, percent)) DoProgress(percent);
    }
  }
  if (progress.Finish(percent)) DoProgress(percent);
}

void TDataCursor::LoadFromStream(std::span<const uint8_t> Source, uint8_t Mode,
                                 bool /*SendProgress*/, bool /*SendErrors*/) {
  RequireOpen();
  TProgressSteps progress(ProgressPercent());
  uint16_t percent = 0;
  // An empty source is not an error: nothing is loaded, and the final progress report is still
  // made.
  if (Source.empty()) {
    if (progress.Finish(percent)) DoProgress(percent);
    return;
  }
  TStreamReader reader(*this, Source);
  TMD5Digest digest;
  std::memcpy(&digest, reader.Take(sizeof digest, "Invalid signature in stream data"),
              sizeof digest);
  if (!DataEngine().IsAcceptedSignature(digest)) reader.Fail("Invalid signature in stream data");
  const auto version = reader.Read<int64_t>("Invalid engine version number in stream data");
  const auto fieldCount = reader.Read<uint16_t>("Invalid field count in stream data");
  // Checked before the count sizes the vector and drives the loop below.
  if (fieldCount > kMaxStreamFields) reader.Fail("Invalid field count in stream data");

  std::vector<TStreamField> fields(fieldCount);
  for (TStreamField& field : fields) {
    field.DataType = reader.Read<uint8_t>(kBadField);
    // Streams before kStreamWordSizesVersion hold the size in one byte. Reading two there would
    // shift every later read by a byte.
    field.DataSize = version < kStreamWordSizesVersion ? reader.Read<uint8_t>(kBadField)
                                                       : reader.Read<uint16_t>(kBadField);
    field.DataDecimals = reader.Read<uint8_t>(kBadField);
    const auto length = reader.Read<uint8_t>(kBadField);
    const auto* name = reinterpret_cast<const char*>(reader.Take(length, kBadField));
    // Fields are matched by name, so the stream may list them in another order than the table. The
    // loop then finds the position of that same definition object; Position starts at 0 and is
    // raised before each test, so a field at position 3 is found on the third test.
    field.Target = GetFieldDefinitionByName(std::string_view(name, length));
    while (GetFieldDefinitionByPos(++field.Position) != field.Target) {
    }
    if (progress.Advance(int64_t(reader.Consumed()), int64_t(Source.size()), percent))
      DoProgress(percent);
  }

  // A copy keeps the record IDs of the stream, so the cursor must not give out its own. The
  // previous setting is put back on both ways out of the loop.
  const bool keepIDs = Mode == kStreamCopy;
  const bool previousSuppress = FSuppressRecordIDs;
  if (keepIDs) FSuppressRecordIDs = true;
  // The decoded row stays unchanged in loaded, record is the working copy of one write attempt,
  // and stored is the row passed to CacheError beside it for a modify or a delete.
  std::vector<uint8_t> record(FRecordSize);
  std::vector<uint8_t> loaded(FRecordSize);
  std::vector<uint8_t> stored(FRecordSize);
  std::vector<uint8_t> value;
  // The BLOB values of the record: written into new buffers for each attempt, since a write frees
  // the buffers the engine opened for it.
  std::vector<std::pair<uint16_t, std::span<const uint8_t>>> blobs;
  try {
    while (!reader.AtEnd()) {
      blobs.clear();
      TStreamRecord header;
      if (Mode != kStreamData) {
        header.Number = reader.Read<int32_t>(kBadValue);
        header.ID = reader.Read<int32_t>(kBadValue);
        // Older streams have no hash. HasHash then stays false, and kStreamCopy computes the hash
        // from the row instead.
        if (version >= kStreamHashesVersion) {
          std::memcpy(&header.Hash, reader.Take(sizeof header.Hash, kBadValue), sizeof header.Hash);
          header.HasHash = true;
        }
        header.Status = reader.Read<uint8_t>(kBadValue);
      }
      const bool deleted = header.Status == kRecordDeleted;
      if (deleted)
        ClearRecord(loaded);
      else
        InitRecord(loaded);

      for (const TStreamField& field : fields) {
        const uint8_t flag = reader.Read<uint8_t>("Invalid NULL byte in stream data");
        const TFieldDefinition& target = *field.Target;
        const bool present = flag == kStreamValuePresent;
        // A BLOB and a plain value cannot be converted into each other, but a blank has no bytes
        // to convert and is accepted between the two.
        if ((field.DataType == dtBlob) != (target.DataType == dtBlob) && present)
          reader.Fail(kBadValue);
        if (!present) {
          if (!deleted) PutField(field.Position, loaded, {}, true, false);
          continue;
        }
        if (field.DataType == dtBlob) {
          const auto length = reader.Read<int32_t>("Invalid BLOB field size in stream data");
          // The sign is tested before the cast, since -1 as size_t would be a huge number. With
          // the length known to fit, the Take below cannot run short.
          if (length < 0 || size_t(length) > reader.Remaining())
            reader.Fail("Invalid BLOB data value in stream data");
          const uint8_t* content = reader.Take(size_t(length), "");
          if (!deleted) {
            // The field is left blank for now and the content kept as a view into Source. The
            // write loop creates the BLOB anew for each attempt.
            PutField(field.Position, loaded, {}, true, false);
            blobs.emplace_back(field.Position, std::span<const uint8_t>(content, size_t(length)));
          }
          continue;
        }
        // The bytes are taken even for a deleted record, so that the reader stands at the next
        // field's flag.
        const uint8_t* bytes = reader.Take(field.DataSize, kBadValue);
        if (deleted) continue;
        const bool differs = field.DataType != target.DataType ||
                             field.DataSize != target.DataSize ||
                             field.DataDecimals != target.DataDecimals;
        // The conversion works in place, so the buffer must hold both the source and the target
        // form. A 2-byte value going into a 4-byte field gets 65 bytes: the minimum of 64 plus
        // one.
        value.assign(std::max<size_t>({field.DataSize, target.DataSize, 64}) + 1u, 0);
        std::memcpy(value.data(), bytes, field.DataSize);
        if (differs &&
            !ConvertFieldValue(field.DataType, field.DataSize, field.DataDecimals, target.DataType,
                               target.DataSize, target.DataDecimals, value.data()))
          reader.Fail(kBadValue);
        PutField(field.Position, loaded, std::span<const uint8_t>(value.data(), target.DataSize),
                 true, false);
      }

      bool retrying = false;
      for (;;) {
        // Each attempt starts from the decoded row with blank BLOB fields, so no reference from a
        // failed attempt is carried into the next.
        record = loaded;
        try {
          for (const auto& [position, content] : blobs)
            WriteWholeBlob(*this, position, record, false, content.data(), content.size());
          if (Mode == kStreamData) {
            AppendRecord(record, false, true, false, false, false);
          } else if (Mode == kStreamCopy) {
            SetRecordSlotNumber(record.data(), header.Number);
            SetRecordSlotID(record.data(), header.ID);
            SetRecordSlotHash(record.data(), header.HasHash ? header.Hash : CalcRecordHash(record));
            AppendRecord(record, false, false, false, false, true);
          } else if (header.Number != 0 && deleted) {
            // The row as it stands in the table is read into stored for CacheError, while the
            // record given to DeleteRecord carries the number, ID and hash of the stream.
            SetCurrentRecord(header.Number);
            GetCurrentRecord(stored, false);
            SetRecordSlotNumber(record.data(), header.Number);
            SetRecordSlotID(record.data(), header.ID);
            SetRecordSlotHash(record.data(), header.Hash);
            DeleteRecord(record, false);
          } else if (header.Number != 0) {
            SetCurrentRecord(header.Number);
            stored = record;
            SetRecordSlotNumber(stored.data(), header.Number);
            SetRecordSlotID(stored.data(), header.ID);
            SetRecordSlotHash(stored.data(), header.Hash);
            GetCurrentRecord(stored, true);
            // Only the header is taken from stored after GetCurrentRecord has run on it; the field
            // values remain those of the stream, with the BLOB references just written.
            std::memcpy(record.data(), stored.data(), kRecordHeaderSize);
            try {
              // An edit that fails is cancelled before the outer handler can ask for a retry, so
              // the next attempt does not start inside the old one.
              ModifyRecord(record, true, false, false);
            } catch (...) {
              CancelRecord();
              throw;
            }
          } else if (!deleted) {
            stored = record;
            SetRecordSlotID(record.data(), header.ID);
            AppendRecord(record, false, true, false, false, false);
          }
          FreeAllBlobs(false);
          break;
        } catch (const std::exception& e) {
          // Only a change stream lets CacheError decide; in the other modes the first failure ends
          // the load.
          if (Mode != kStreamChanges) throw;
          // The operation is 0 for an insert, 1 for a modification and 2 for a deletion: number 7
          // with deleted status gives 2, number 0 gives 0.
          const uint8_t operation = header.Number == 0 ? 0 : (deleted ? uint8_t(2) : uint8_t(1));
          uint8_t response = kCacheErrorRaise;
          CacheError(
              header.Number, record,
              operation == 0 ? std::span<const uint8_t>(record) : std::span<const uint8_t>(stored),
              e, operation, retrying, response);
          if (response == kCacheErrorRaise) throw;
          if (response == kCacheErrorAbort) platform::Abort();
          FreeAllBlobs(false);
          // Any response left other than a retry skips this record, and the load goes on with the
          // next.
          if (response != kCacheErrorRetry) break;
          retrying = true;
        }
      }
      if (progress.Advance(int64_t(reader.Consumed()), int64_t(Source.size()), percent))
        DoProgress(percent);
    }
  } catch (...) {
    // Rows written before the failure are not taken back here; the buffers and the ID setting are
    // restored and the cursor refreshed, then the error goes on.
    FreeAllBlobs(true);
    FSuppressRecordIDs = previousSuppress;
    ForceRefresh();
    throw;
  }
  FSuppressRecordIDs = previousSuppress;
  ForceRefresh();
  if (progress.Finish(percent)) DoProgress(percent);
}

// The ranges and filters come first because the current record is repositioned within them; one
// read scope covers both steps.
void TDataCursor::ForceRefresh() {
  TReadScope read(*this);
  RefreshRangeAndFilters();
  RepositionCurrentRecord();
}

}  // namespace arca
