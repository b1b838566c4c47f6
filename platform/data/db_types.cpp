/*
 * Gives field types their names and picks out the blob types, both relying on the order of
 * TFieldType.
 */
#include "platform/data/db_types.h"

namespace platform {

const char* FieldTypeName(TFieldType type) {
  // Indexed by enum value, so a new type needs its name at the same position.
  static const char* const kNames[] = {
      "Unknown",    "String",     "SmallInt", "Integer",     "Word",      "Boolean",
      "Float",      "Currency",   "BCD",      "Date",        "Time",      "DateTime",
      "Bytes",      "VarBytes",   "AutoInc",  "Blob",        "Memo",      "Graphic",
      "FmtMemo",    "ParadoxOle", "DBaseOle", "TypedBinary", "Cursor",    "FixedChar",
      "WideString", "Largeint",   "ADT",      "Array",       "Reference", "DataSet",
      "OraBlob",    "OraClob",    "Variant",  "Interface",   "IDispatch", "Guid"};
  // The range check keeps values outside the enum from indexing past the table.
  return type >= ftUnknown && type <= ftGuid ? kNames[type] : "Unknown";
}

bool IsBlobType(TFieldType type) {
  return (type >= ftBlob && type <= ftTypedBinary) || type == ftOraBlob || type == ftOraClob;
}

}  // namespace platform
