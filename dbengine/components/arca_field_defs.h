// TArcaFieldDef and TArcaIndexDef: the framework's field and index definitions with what the
// engine stores per field (default, minimum and maximum value, description, letter case, BLOB
// compression) and per index (key compression, key statistics), in collections of a dataset of
// this layer.
//
// Size rules ("Invalid field size"): string, fixed-char, wide-string, GUID, bytes and variable
// bytes 1 to 512; BCD 0 to 32; every other type 0. Writing DataType sets the type's default size
// (strings 20, BCD 4, bytes 16, array 10, GUID 38, else 0); writing Size checks a non-zero size
// of a known type. Add and Insert check the final size of the new definition by the rules, so a
// string definition of size 0 is refused there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "dbengine/components/engine_field_decoding.h"
#include "dbengine/storage/format/index_definition.h"
#include "platform/data/field_defs.h"
#include "platform/data/index_defs.h"

namespace arca {

class TArcaBaseDataSet;

class TArcaFieldDef : public platform::TFieldDef {
 public:
  using platform::TFieldDef::TFieldDef;

  void SetDataType(platform::TFieldType Value) override;
  void SetSize(int32_t Value) override;
  const std::string& DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(const std::string& Value) { FDefaultValue = Value; }
  const std::string& MinValue() const { return FMinValue; }
  void SetMinValue(const std::string& Value) { FMinValue = Value; }
  const std::string& MaxValue() const { return FMaxValue; }
  void SetMaxValue(const std::string& Value) { FMaxValue = Value; }
  const std::string& Description() const { return FDescription; }
  void SetDescription(const std::string& Value) { FDescription = Value; }
  TFieldCharCase CharCase() const { return FCharCase; }
  void SetCharCase(TFieldCharCase Value) { FCharCase = Value; }
  uint8_t Compression() const { return FCompression; }
  void SetCompression(uint8_t Value) { FCompression = Value; }

  // From a TArcaFieldDef also the engine's values; from a framework definition those stay.
  void Assign(const platform::TPersistent* Source) override;

  // Raises "Invalid field size" unless the size is allowed for the type.
  static void CheckSize(platform::TFieldType DataType, int32_t Size);
  static int32_t DefaultSize(platform::TFieldType DataType);

 private:
  std::string FDefaultValue;
  std::string FMinValue;
  std::string FMaxValue;
  std::string FDescription;
  TFieldCharCase FCharCase = fcNoChange;
  uint8_t FCompression = 0;
};

class TArcaFieldDefs : public platform::TFieldDefs {
 public:
  explicit TArcaFieldDefs(TArcaBaseDataSet* DataSet);

  TArcaFieldDef* Items(int32_t Index) const {
    return static_cast<TArcaFieldDef*>(platform::TFieldDefs::Items(Index));
  }
  // Appends (or inserts at InsertPos) a definition; an empty name raises "Field name missing",
  // a size outside the rules "Invalid field size"; a failed definition is not kept.
  TArcaFieldDef* Add(const std::string& Name, platform::TFieldType DataType, int32_t Size = 0,
                     bool Required = false, const std::string& DefaultValue = {},
                     const std::string& MinValue = {}, const std::string& MaxValue = {},
                     const std::string& Description = {}, TFieldCharCase CharCase = fcNoChange,
                     uint8_t Compression = 0, int32_t FieldNo = 0);
  TArcaFieldDef* Insert(int32_t InsertPos, const std::string& Name, platform::TFieldType DataType,
                        int32_t Size = 0, bool Required = false,
                        const std::string& DefaultValue = {}, const std::string& MinValue = {},
                        const std::string& MaxValue = {}, const std::string& Description = {},
                        TFieldCharCase CharCase = fcNoChange, uint8_t Compression = 0,
                        int32_t FieldNo = 0);

 protected:
  std::unique_ptr<platform::TCollectionItem> CreateItem() override;

 private:
  TArcaFieldDef* Fill(TArcaFieldDef* Def, const std::string& Name, platform::TFieldType DataType,
                      int32_t Size, bool Required, const std::string& DefaultValue,
                      const std::string& MinValue, const std::string& MaxValue,
                      const std::string& Description, TFieldCharCase CharCase, uint8_t Compression,
                      int32_t FieldNo);
};

class TArcaIndexDef : public platform::TIndexDef {
 public:
  using platform::TIndexDef::TIndexDef;

  // Empty for an expression index.
  std::string Fields() const override;
  // A changed text (or any text on an expression index) clears ixExpression.
  void SetFields(const std::string& Value) override;
  // A changed, non-empty text adds ixDescending.
  void SetDescFields(const std::string& Value) override;
  // With ixDescending and no descending fields, DescFields := Fields.
  void SetOptions(platform::TIndexOptions Value) override;
  const std::string& FieldExpression() const { return StoredFields(); }
  TIndexCompression Compression() const { return FCompression; }
  void SetCompression(TIndexCompression Value) { FCompression = Value; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  void SetNoKeyStatistics(bool Value) { FNoKeyStatistics = Value; }
  // The name, or "<Primary>" for an unnamed primary index.
  std::string DisplayName() const override;

  void Assign(const platform::TPersistent* Source) override;

 private:
  TIndexCompression FCompression = icNone;
  bool FNoKeyStatistics = false;
};

class TArcaIndexDefs : public platform::TIndexDefs {
 public:
  explicit TArcaIndexDefs(TArcaBaseDataSet* DataSet);

  TArcaIndexDef* Items(int32_t Index) const {
    return static_cast<TArcaIndexDef*>(platform::TIndexDefs::Items(Index));
  }
  // A name already in the collection raises "Duplicate index name '%s'".
  TArcaIndexDef* Add(const std::string& Name, const std::string& Fields,
                     platform::TIndexOptions Options, const std::string& DescFields = {},
                     TIndexCompression Compression = icNone, bool NoKeyStatistics = false);

 protected:
  std::unique_ptr<platform::TCollectionItem> CreateItem() override;
};

}  // namespace arca
