/*
 * Implements the engine's own field and index definitions and the collections that create them.
 * For fields, Add and Insert open an update and leave the rest to Fill, which sets every property,
 * checks the size and closes the update, removing the new item again if anything raises. For
 * indexes, the field list, the descending fields and the option bits depend on each other, so each
 * setter adjusts the others and TArcaIndexDefs::Add calls them in a fixed order.
 */
#include "dbengine/components/arca_field_defs.h"

#include "dbengine/components/arca_base_dataset.h"
#include "platform/data/database_error.h"
#include "platform/rtl/sysutils.h"

namespace arca {

using namespace platform;

// --- Field definitions ---

int32_t TArcaFieldDef::DefaultSize(TFieldType DataType) {
  switch (DataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
      return 20;
    case ftBCD:
      return 4;
    case ftBytes:
    case ftVarBytes:
      return 16;
    case ftArray:
      return 10;
    case ftGuid:
      return 38;
    default:
      return 0;
  }
}

// Zero gets no special treatment here: it fails for a string but passes for BCD and for types
// without a size. A string of 512 passes and one of 513 raises.
void TArcaFieldDef::CheckSize(TFieldType DataType, int32_t Size) {
  bool valid = false;
  switch (DataType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftGuid:
    case ftBytes:
    case ftVarBytes:
      valid = Size >= 1 && Size <= 512;
      break;
    case ftBCD:
      valid = Size >= 0 && Size <= 32;
      break;
    default:
      valid = Size == 0;
      break;
  }
  if (!valid) DatabaseError("Invalid field size");
}

void TArcaFieldDef::SetDataType(TFieldType Value) {
  TFieldDef::SetDataType(Value);
  // Replaces whatever size the old type had, so a string of 100 turned into BCD gets 4. A caller
  // that wants another size must therefore set it after the type. The inherited setter is used,
  // which bypasses the check in SetSize below.
  TFieldDef::SetSize(DefaultSize(Value));
}

void TArcaFieldDef::SetSize(int32_t Value) {
  // Zero is let through for every type, and any size is accepted while the type is still unknown.
  if (DataType() != ftUnknown && Value != 0) CheckSize(DataType(), Value);
  TFieldDef::SetSize(Value);
}

void TArcaFieldDef::Assign(const TPersistent* Source) {
  TFieldDef::Assign(Source);
  // The cast gives null for a source of another class, and the engine's values then stay as they
  // were. TArcaIndexDef::Assign differs: it resets its own values in that case.
  const auto* def = dynamic_cast<const TArcaFieldDef*>(Source);
  if (def == nullptr) return;
  FDefaultValue = def->FDefaultValue;
  FMinValue = def->FMinValue;
  FMaxValue = def->FMaxValue;
  FDescription = def->FDescription;
  FCharCase = def->FCharCase;
  FCompression = def->FCompression;
}

TArcaFieldDefs::TArcaFieldDefs(TArcaBaseDataSet* DataSet) : TFieldDefs(DataSet) {}

// The static_casts in Items, Add and Insert rely on the collection's items being made here as
// TArcaFieldDef.
std::unique_ptr<TCollectionItem> TArcaFieldDefs::CreateItem() {
  return std::make_unique<TArcaFieldDef>(this);
}

// Expects the update opened by the caller and closes it on both paths, so Add and Insert must not
// call EndUpdate themselves.
TArcaFieldDef* TArcaFieldDefs::Fill(TArcaFieldDef* Def, const std::string& Name,
                                    TFieldType DataType, int32_t Size, bool Required,
                                    const std::string& DefaultValue, const std::string& MinValue,
                                    const std::string& MaxValue, const std::string& Description,
                                    TFieldCharCase CharCase, uint8_t Compression, int32_t FieldNo) {
  try {
    Def->SetFieldNo(FieldNo);
    Def->SetName(Name);
    Def->SetDataType(DataType);
    // Needed besides SetSize, which would accept 0. Add("Name", ftString) leaves Size at 0:
    // SetDataType has just stored 20, but the 0 passed in is refused here and the definition is
    // dropped.
    TArcaFieldDef::CheckSize(DataType, Size);
    Def->SetSize(Size);
    Def->SetRequired(Required);
    Def->SetDefaultValue(DefaultValue);
    Def->SetMinValue(MinValue);
    Def->SetMaxValue(MaxValue);
    Def->SetDescription(Description);
    Def->SetCharCase(CharCase);
    Def->SetCompression(Compression);
  } catch (...) {
    // Def is removed while the update is still open and must not be used afterwards.
    Delete(Def->Index());
    EndUpdate();
    throw;
  }
  EndUpdate();
  return Def;
}

TArcaFieldDef* TArcaFieldDefs::Add(const std::string& Name, TFieldType DataType, int32_t Size,
                                   bool Required, const std::string& DefaultValue,
                                   const std::string& MinValue, const std::string& MaxValue,
                                   const std::string& Description, TFieldCharCase CharCase,
                                   uint8_t Compression, int32_t FieldNo) {
  // Checked before BeginUpdate, so that raising here leaves no update open.
  if (Name.empty()) DatabaseError("Field name missing", DataSet());
  BeginUpdate();
  return Fill(static_cast<TArcaFieldDef*>(TCollection::Add()), Name, DataType, Size, Required,
              DefaultValue, MinValue, MaxValue, Description, CharCase, Compression, FieldNo);
}

TArcaFieldDef* TArcaFieldDefs::Insert(int32_t InsertPos, const std::string& Name,
                                      TFieldType DataType, int32_t Size, bool Required,
                                      const std::string& DefaultValue, const std::string& MinValue,
                                      const std::string& MaxValue, const std::string& Description,
                                      TFieldCharCase CharCase, uint8_t Compression,
                                      int32_t FieldNo) {
  if (Name.empty()) DatabaseError("Field name missing", DataSet());
  BeginUpdate();
  return Fill(static_cast<TArcaFieldDef*>(TCollection::Insert(InsertPos)), Name, DataType, Size,
              Required, DefaultValue, MinValue, MaxValue, Description, CharCase, Compression,
              FieldNo);
}

// --- Index definitions ---

std::string TArcaIndexDef::Fields() const {
  return (Options() & ixExpression) != 0 ? std::string() : StoredFields();
}

void TArcaIndexDef::SetFields(const std::string& Value) {
  // The same text still counts as a change on an expression index, because it turns the stored
  // expression into a plain field list.
  if (Value == StoredFields() && (Options() & ixExpression) == 0) return;
  StoreOptions(TIndexOptions(Options() & ~ixExpression));
  TIndexDef::SetFields(Value);
}

void TArcaIndexDef::SetDescFields(const std::string& Value) {
  if (Value == DescFields()) return;
  // StoreOptions is used because this class's SetOptions would first fill the empty DescFields
  // with all the fields. Clearing the text leaves ixDescending set.
  if (!Value.empty()) StoreOptions(TIndexOptions(Options() | ixDescending));
  TIndexDef::SetDescFields(Value);
}

void TArcaIndexDef::SetOptions(TIndexOptions Value) {
  if (Value == Options()) return;
  TIndexDef::SetOptions(Value);
  // For fields "A;B" and no descending fields, both become descending. With ixExpression also set,
  // Fields() is empty and so DescFields stays empty.
  if ((Value & ixDescending) != 0 && DescFields().empty()) StoreDescFields(Fields());
}

std::string TArcaIndexDef::DisplayName() const {
  if (Name().empty() && (Options() & ixPrimary) != 0) return "<Primary>";
  return Name();
}

void TArcaIndexDef::Assign(const TPersistent* Source) {
  TIndexDef::Assign(Source);
  const auto* def = dynamic_cast<const TArcaIndexDef*>(Source);
  // A source that is not a TArcaIndexDef resets both values to their defaults instead of keeping
  // the old ones.
  FCompression = def != nullptr ? def->FCompression : icNone;
  FNoKeyStatistics = def != nullptr && def->FNoKeyStatistics;
}

TArcaIndexDefs::TArcaIndexDefs(TArcaBaseDataSet* DataSet) : TIndexDefs(DataSet) {}

std::unique_ptr<TCollectionItem> TArcaIndexDefs::CreateItem() {
  return std::make_unique<TArcaIndexDef>(this);
}

TArcaIndexDef* TArcaIndexDefs::Add(const std::string& Name, const std::string& Fields,
                                   TIndexOptions Options, const std::string& DescFields,
                                   TIndexCompression Compression, bool NoKeyStatistics) {
  if (IndexOf(Name) >= 0)
    DatabaseError(Format("Duplicate index name '%s'", Name.c_str()), DataSet());
  BeginUpdate();
  auto* def = static_cast<TArcaIndexDef*>(AddIndexDef());
  def->SetName(Name);
  // The fields come before the options because SetFields clears ixExpression; in the other order
  // an expression index would lose its flag.
  def->SetFields(Fields);
  def->SetDescFields(DescFields);
  // Keeps the ixDescending that SetDescFields may just have added. With DescFields "B" and Options
  // without ixDescending, writing Options alone would drop the bit again.
  def->SetOptions(TIndexOptions(Options | (def->Options() & ixDescending)));
  def->SetCompression(Compression);
  def->SetNoKeyStatistics(NoKeyStatistics);
  EndUpdate();
  return def;
}

}  // namespace arca
