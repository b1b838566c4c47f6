/*
 * Passes stream calls on to the cursor's BLOB operations, keeping the position itself. The
 * constructor picks the record buffer, checks the mode and opens the BLOB; FOpened then gates the
 * data operations, and FModified collects whether something changed. The destructor uses both to
 * mark the field, release the BLOB and report the change. The buffer pointer is taken once, so the
 * stream must end before the dataset frees or reuses that buffer.
 */
#include "dbengine/components/arca_blob_stream.h"

#include <algorithm>
#include <limits>
#include <typeinfo>
#include <vector>

#include "dbengine/components/arca_base_dataset.h"
#include "platform/data/database_error.h"
#include "platform/rtl/sysutils.h"

namespace arca {

using namespace platform;

namespace {

TArcaBaseDataSet* ArcaDataSet(TField* Field) {
  auto* dataSet = dynamic_cast<TArcaBaseDataSet*>(Field->DataSet());
  if (dataSet == nullptr) throw std::bad_cast();
  return dataSet;
}

int32_t ClampCount(int64_t Count) {
  // A count of -5 becomes 0 and 3,000,000,000 becomes 2,147,483,647; the caller learns of the cut
  // from the returned count.
  return static_cast<int32_t>(std::clamp<int64_t>(Count, 0, std::numeric_limits<int32_t>::max()));
}

}  // namespace

TArcaBlobStream::TArcaBlobStream(TField* Field, TBlobStreamMode Mode)
    : FField(dynamic_cast<TBlobField*>(Field)),
      FDataSet(ArcaDataSet(Field)),
      FFieldNo(static_cast<uint16_t>(Field->FieldNo())) {
  if (FField == nullptr) throw std::bad_cast();
  // FOpened stays false here, and the mode checks below are not reached, so even a write mode does
  // not raise.
  if (!FDataSet->CurrentRecordBuffer(FBuffer)) return;
  bool write = Mode != bmRead;
  if (write && Field->ReadOnly())
    DatabaseError(Format("Field '%s' cannot be modified", Field->DisplayName().c_str()), FDataSet);
  if (write && !IsEditMode(FDataSet->State())) {
    if (FDataSet->RefusesBlobWritesOutsideEditing())
      DatabaseError("Dataset is not in edit or insert mode", FDataSet);
    write = false;
  }
  // Reading a field with pending changes skips the open, because the stream that wrote them left
  // the BLOB open.
  if (ReleasesBlob() || write) {
    int32_t size = 0;
    FDataSet->Handle()->OpenBlob(
        FFieldNo, Record(), write ? TDataCursor::kBlobOpenReadWrite : TDataCursor::kBlobOpenRead,
        FDataSet->UsePhysicalFields(), false, size);
  }
  FOpened = true;
  // Truncate does nothing before FOpened is set; FPosition is still 0, so the whole content goes.
  if (Mode == bmWrite && write) Truncate();
}

TArcaBlobStream::~TArcaBlobStream() {
  if (!FOpened) return;
  try {
    // This comes before the ReleasesBlob test, which looks at the modified flag: in the editing
    // states a written BLOB therefore stays open.
    if (FModified) FField->SetModified(true);
    if (ReleasesBlob())
      FDataSet->Handle()->FreeBlob(FFieldNo, Record(), FDataSet->UsePhysicalFields());
    if (FModified) FDataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(FField));
  } catch (...) {
    // A destructor must not raise: the failure goes to the dataset's exception handling, and
    // when that raises it again it ends here.
    try {
      FDataSet->InternalHandleException();
    } catch (...) {
    }
  }
}

std::span<uint8_t> TArcaBlobStream::Record() const {
  return {reinterpret_cast<uint8_t*>(FBuffer), FDataSet->Handle()->RecordSize()};
}

bool TArcaBlobStream::ReleasesBlob() const {
  const TDataSetState state = FDataSet->State();
  // The filter and old-value states work on other record buffers than the edited one, so the
  // field's modified flag says nothing about their BLOBs.
  return state == dsFilter || state == dsOldValue || !FField->Modified();
}

int64_t TArcaBlobStream::Read(void* Buffer, int64_t Count) {
  if (!FOpened) return 0;
  int32_t read = 0;
  FDataSet->Handle()->GetBlob(FFieldNo, Record(), FPosition, Buffer, ClampCount(Count), read,
                              FDataSet->UsePhysicalFields());
  // Advances by what the cursor delivered, which may be less than was asked for.
  FPosition += read;
  return read;
}

int64_t TArcaBlobStream::Write(const void* Buffer, int64_t Count) {
  if (!FOpened) return 0;
  const int32_t bytes = ClampCount(Count);
  FDataSet->Handle()->PutBlob(FFieldNo, Record(), FPosition, Buffer, bytes,
                              FDataSet->UsePhysicalFields());
  // PutBlob reports no count, so the full clamped count is taken as written; if it raises,
  // position and modified flag stay as they were.
  FPosition += bytes;
  FModified = true;
  return bytes;
}

int64_t TArcaBlobStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  switch (Origin) {
    case soBeginning:
      FPosition = static_cast<int32_t>(Offset);
      break;
    case soCurrent:
      FPosition = static_cast<int32_t>(FPosition + Offset);
      break;
    case soEnd:
      // Offset -4 on a BLOB of 10 bytes gives position 6.
      FPosition = static_cast<int32_t>(Size() + Offset);
      break;
  }
  return FPosition;
}

int64_t TArcaBlobStream::Size() {
  if (!FOpened) return 0;
  int32_t size = 0;
  FDataSet->Handle()->GetBlobSize(FFieldNo, Record(), size, FDataSet->UsePhysicalFields());
  return size;
}

void TArcaBlobStream::SetSize(int64_t NewSize) {
  if (!FOpened) return;
  const int64_t size = Size();
  if (NewSize == size) return;
  if (NewSize > size) {
    // Growing from 10 to 16 bytes writes six zeros at offset 10. FPosition is not moved, neither
    // here nor when shrinking.
    const std::vector<char> zeros(size_t(NewSize - size), 0);
    FDataSet->Handle()->PutBlob(FFieldNo, Record(), static_cast<int32_t>(size), zeros.data(),
                                static_cast<int32_t>(zeros.size()), FDataSet->UsePhysicalFields());
  } else {
    FDataSet->Handle()->TruncateBlob(FFieldNo, Record(), static_cast<int32_t>(NewSize),
                                     FDataSet->UsePhysicalFields());
  }
  FModified = true;
}

void TArcaBlobStream::Truncate() {
  if (!FOpened) return;
  FDataSet->Handle()->TruncateBlob(FFieldNo, Record(), FPosition, FDataSet->UsePhysicalFields());
  FModified = true;
}

}  // namespace arca
