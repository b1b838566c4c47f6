/*
 * Copies an index's key description out of a cursor, so that key fields can be tested without
 * going back to it, and adds decoded engine fields to the framework's definition list.
 */
#include "dbengine/components/arca_base_dataset.h"

#include <algorithm>

namespace arca {

void TActiveIndexInfo::Read(const TDataCursor* Cursor) {
  if (Cursor == nullptr) {
    *this = TActiveIndexInfo();
    return;
  }
  const uint8_t position = Cursor->IsPhysicalNavigation() ? 0 : Cursor->IndexPos();
  const TIndexDefinition& definition = Cursor->GetIndexDefinition(position);
  CaseInsensitive = definition.KeyCaseInsensitive;
  FieldCount = definition.KeyFieldCount;
  FieldMap = definition.KeyFields;
  KeySize = definition.KeySize;
}

bool TActiveIndexInfo::HasField(int32_t FieldNo) const {
  if (FieldNo <= 0) return false;
  // The clamp keeps the search inside FieldMap: a count of 2 searches the first two entries, and a
  // negative count searches none.
  const auto end = FieldMap.begin() + std::clamp(FieldCount, 0, int32_t(FieldMap.size()));
  return std::find(FieldMap.begin(), end, uint16_t(FieldNo)) != end;
}

void TArcaBaseDataSet::AddEngineFieldDef(const TDecodedFieldDef& Definition) {
  if (Definition.DataType == platform::ftUnknown) return;
  platform::TFieldDefs& defs = FieldDefs();
  defs.BeginUpdate();
  try {
    platform::TFieldDef* def =
        defs.Add(Definition.Name, Definition.DataType, Definition.Size,
                 Definition.Required && Definition.DataType != platform::ftAutoInc);
    // The number is the link back to the engine field; the field data methods address the cursor
    // by it.
    def->SetFieldNo(Definition.FieldNo);
  } catch (...) {
    defs.EndUpdate();
    throw;
  }
  defs.EndUpdate();
}

}  // namespace arca
