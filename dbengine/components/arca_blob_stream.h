// TArcaBlobStream: the stream over one BLOB field of the current record of a dataset of this
// layer. It reads and writes through the cursor's BLOB operations on the record buffer that the
// dataset shows; the changes stay pending with that buffer until the record is posted or
// cancelled. Without a record buffer the stream reads nothing and writes nothing.
#pragma once

#include <cstdint>
#include <span>

#include "platform/data/blob_field.h"
#include "platform/data/db_types.h"
#include "platform/rtl/streams.h"

namespace arca {

class TArcaBaseDataSet;

class TArcaBlobStream : public platform::TStream {
 public:
  // The field's dataset must be one of this layer's. A write mode raises "Field '%s' cannot be
  // modified" on a read-only field and "Dataset is not in edit or insert mode" outside the
  // writing states (the record dataset of engine events reads instead). bmWrite empties the
  // BLOB.
  TArcaBlobStream(platform::TField* Field, platform::TBlobStreamMode Mode);
  // A stream that wrote marks the field modified and sends its field-change event; the BLOB stays
  // open until post or cancel.
  ~TArcaBlobStream() override;

  int64_t Read(void* Buffer, int64_t Count) override;
  int64_t Write(const void* Buffer, int64_t Count) override;
  int64_t Seek(int64_t Offset, platform::TSeekOrigin Origin) override;
  void SetSize(int64_t NewSize) override;
  int64_t Size() override;
  // Cuts the BLOB at the position.
  void Truncate();

 private:
  std::span<uint8_t> Record() const;
  // The open BLOB is released at the end (not for a field with pending changes).
  bool ReleasesBlob() const;

  platform::TBlobField* FField;
  TArcaBaseDataSet* FDataSet;
  platform::TRecordBuffer FBuffer = nullptr;
  uint16_t FFieldNo;
  bool FOpened = false;
  bool FModified = false;
  int32_t FPosition = 0;
};

}  // namespace arca
