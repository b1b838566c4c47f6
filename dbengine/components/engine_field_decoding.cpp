/*
 * Translates field types between the data framework and the engine, and turns an engine field
 * definition into a TDecodedFieldDef. DecodeFieldDefinition takes the field type from
 * EngineFieldType and fills in the rest itself. The two type mappings are not exact inverses:
 * ftWideString is stored as dtString with subtype 0 and comes back as ftString.
 */
#include "dbengine/components/engine_field_decoding.h"

#include "dbengine/storage/values/data_types.h"
#include "platform/rtl/ansi_text.h"

namespace arca {

using namespace platform;

// The subtype separates framework types that share an engine type: ftInteger and ftAutoInc both
// give dtInteger, the second with stAutoInc. Callers must test the first value for 0 before using
// the pair.
std::pair<uint8_t, uint8_t> EngineDataType(TFieldType Type) {
  switch (Type) {
    case ftString:
    case ftWideString:
      return {dtString, 0};
    case ftFixedChar:
      return {dtString, stFixedChar};
    case ftGuid:
      return {dtString, stGUID};
    case ftDate:
      return {dtDate, 0};
    case ftBlob:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    case ftOraClob:
      return {dtBlob, 0};
    case ftMemo:
    case ftFmtMemo:
      return {dtBlob, stMemo};
    case ftGraphic:
      return {dtBlob, stGraphic};
    case ftBoolean:
      return {dtBoolean, 0};
    case ftSmallint:
      return {dtSmallInt, 0};
    case ftInteger:
      return {dtInteger, 0};
    case ftAutoInc:
      return {dtInteger, stAutoInc};
    case ftFloat:
      return {dtFloat, 0};
    case ftCurrency:
      return {dtFloat, stMoney};
    case ftBCD:
      return {dtBCD, 0};
    case ftBytes:
      return {dtBytes, 0};
    case ftTime:
      return {dtTime, 0};
    case ftDateTime:
      return {dtTimeStamp, 0};
    case ftWord:
      return {dtWord, 0};
    case ftVarBytes:
      return {dtVarBytes, 0};
    case ftLargeint:
      return {dtLargeInt, 0};
    default:
      return {0, 0};
  }
}

// SubType matters only for strings, blobs, integers and floats; for the other engine types it is
// ignored.
TFieldType EngineFieldType(uint8_t DataType, uint8_t SubType) {
  switch (DataType) {
    case dtString:
      return SubType == stFixedChar ? ftFixedChar : SubType == stGUID ? ftGuid : ftString;
    case dtDate:
      return ftDate;
    case dtBlob:
      switch (SubType) {
        case 22:
        case 24:
        case 33:
          return ftMemo;
        case 26:
          return ftGraphic;
        // A subtype not listed above, 0 included, gives a plain blob.
        default:
          return ftBlob;
      }
    case dtBoolean:
      return ftBoolean;
    case dtSmallInt:
      return ftSmallint;
    case dtInteger:
      return SubType == stAutoInc ? ftAutoInc : ftInteger;
    case dtFloat:
      return SubType == stMoney ? ftCurrency : ftFloat;
    case dtBCD:
      return ftBCD;
    case dtBytes:
      return ftBytes;
    case dtTime:
      return ftTime;
    case dtTimeStamp:
      return ftDateTime;
    case dtWord:
      return ftWord;
    case 13:
      return ftInteger;
    case dtVarBytes:
      return ftVarBytes;
    case 18:
    case 19:
      return ftLargeint;
    case 20:
      return ftADT;
    case 21:
      return ftArray;
    // This 22 is a data type and has nothing to do with the blob subtype 22 above.
    case 22:
      return ftReference;
    case 23:
      return ftDataSet;
    default:
      return ftUnknown;
  }
}

TDecodedFieldDef DecodeFieldDefinition(const TFieldDefinition& Definition) {
  TDecodedFieldDef def;
  def.FieldNo = Definition.FieldNum;
  def.Name = AnsiToUtf8(Definition.FieldName);
  def.DataType = EngineFieldType(Definition.DataType, Definition.SubType);
  // Fixed-length strings and GUIDs are dtString too, so they also take their size from Length.
  if (Definition.DataType == dtString || Definition.DataType == dtBytes ||
      Definition.DataType == dtVarBytes)
    def.Size = Definition.Length;
  else if (Definition.DataType == dtBCD)
    def.Size = Definition.Decimals;
  def.Required = Definition.Required;
  def.DefaultValue = AnsiToUtf8(Definition.Default);
  def.MinValue = AnsiToUtf8(Definition.Minimum);
  def.MaxValue = AnsiToUtf8(Definition.Maximum);
  def.Description = AnsiToUtf8(Definition.Description);
  // The range check keeps the cast within the enumerators: a stored 2 gives fcUpperCase, a stored
  // 3 gives fcNoChange.
  def.CharCase =
      Definition.CharCase <= fcUpperCase ? TFieldCharCase(Definition.CharCase) : fcNoChange;
  def.Compression = Definition.Compression;
  return def;
}

}  // namespace arca
