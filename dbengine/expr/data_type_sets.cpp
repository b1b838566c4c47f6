/*
 * Turns a set of accepted types into the list of names shown in a type-check message. A fixed
 * table of names is tested against the set twice, first to count the matches and then to write
 * them, since "or " may only precede the last one.
 */
#include "dbengine/expr/data_type_sets.h"

#include "dbengine/storage/values/data_types.h"

namespace arca {

std::string DataTypesToStr(const TDataTypeSet& types) {
  struct TName {
    uint8_t Type;
    int16_t SubType;  // -1: any subtype of the type
    const char* Name;
  };
  // The table's order is the order of the names in the text. An entry with subtype 0 matches that
  // subtype alone, so it does not stand for the type's other subtypes.
  static constexpr TName kNames[] = {
      {dtString, stFixedChar, "FixedChar"},
      {dtString, stGUID, "GUID"},
      {dtString, 0, "String"},
      {dtBytes, -1, "Bytes"},
      {dtVarBytes, -1, "VarBytes"},
      {dtBoolean, -1, "Boolean"},
      {dtSmallInt, -1, "SmallInt"},
      {dtWord, -1, "Word"},
      {dtInteger, stAutoInc, "AutoInc"},
      {dtInteger, 0, "Integer"},
      {dtLargeInt, -1, "LargeInt"},
      {dtFloat, stMoney, "Currency"},
      {dtFloat, 0, "Float"},
      {dtBCD, -1, "BCD"},
      {dtDate, -1, "Date"},
      {dtTime, -1, "Time"},
      {dtTimeStamp, -1, "Timestamp"},
      {dtBlob, stMemo, "Memo"},
      {dtBlob, stGraphic, "Graphic"},
      {dtBlob, 0, "BLOB"},
  };
  auto member = [&](const TName& n) {
    return n.SubType < 0 ? types.ContainsType(n.Type)
                         : types.Contains(n.Type, static_cast<uint8_t>(n.SubType));
  };
  std::string text = "NULL";
  int named = 0;
  for (const TName& n : kNames) named += member(n) ? 1 : 0;
  int written = 0;
  for (const TName& n : kNames) {
    if (!member(n)) continue;
    ++written;
    text += ", ";
    if (named >= 2 && written == named) text += "or ";
    text += n.Name;
  }
  return text + " expression";
}

}  // namespace arca
