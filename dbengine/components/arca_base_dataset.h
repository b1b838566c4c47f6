// TArcaBaseDataSet: the common base of the datasets of this layer over the data framework's
// dataset: it holds the engine cursor and turns decoded engine field definitions into framework
// field definitions.
#pragma once

#include "dbengine/components/engine_field_decoding.h"
#include "dbengine/cursor/data_cursor.h"
#include "platform/data/dataset.h"

namespace arca {

// The key description of a cursor's active index (physical order reads the primary index).
struct TActiveIndexInfo {
  bool CaseInsensitive = false;
  int32_t FieldCount = 0;
  TDataCursor::TKeyFields FieldMap{};
  uint16_t KeySize = 0;

  // Cleared for no cursor.
  void Read(const TDataCursor* Cursor);
  // A positive field number among the first FieldCount key fields.
  bool HasField(int32_t FieldNo) const;
};

class TArcaBaseDataSet : public platform::TDataSet {
 public:
  using platform::TDataSet::TDataSet;

  TDataCursor* Handle() const { return FHandle; }
  // The buffer that field and BLOB access work on in the current state; false when none.
  virtual bool CurrentRecordBuffer(platform::TRecordBuffer& Buffer) = 0;
  // Adds a framework definition (name, type, size, required, field number) for a definition of a
  // known type; an auto-increment field is never required.
  virtual void AddEngineFieldDef(const TDecodedFieldDef& Definition);
  // The engine's BLOB operations address the stored fields (true) or the cursor's fields.
  virtual bool UsePhysicalFields() const { return false; }
  // Write modes of a BLOB stream outside the writing states raise (false: fall back to reading).
  virtual bool RefusesBlobWritesOutsideEditing() const { return true; }
  using platform::TDataSet::State;

 protected:
  TDataCursor* FHandle = nullptr;
};

}  // namespace arca
