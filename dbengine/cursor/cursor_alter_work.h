// TDataCursor::TAlterWork: the working state and the steps of one table alteration, shared by
// the files of TDataCursor::AlterTable (cursor_alter*.cpp), on the altered table's open cursor in
// physical order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/cursor/maintenance_callbacks.h"
#include "dbengine/cursor/table_definition_checks.h"
#include "dbengine/storage/locale/char_classes.h"
#include "dbengine/storage/locale/locale_string_list.h"

namespace arca {

struct TDataCursor::TAlterWork {
  explicit TAlterWork(TDataCursor& AlteredCursor) : Cursor(AlteredCursor) {}

  // The three ways of altering: a new table that takes the old one's place
  // (cursor_alter_restructure.cpp), the changed indexes rebuilt in place
  // (cursor_alter_indexes.cpp), and only the stored field and index definitions 0 ..
  // NumberOfIndexes and the data header rewritten (cursor_alter.cpp).
  void RestructureTable();
  void RebuildChangedIndexes();
  void WriteAlteredDefinitions();

  // The altered table's cursor.
  TDataCursor& Cursor;
  // The new table-level values, checked (sizes rounded up, the auto-increment value resolved).
  int32_t NewLocaleID = 0;
  uint16_t NewUserMajorVersion = 0;
  uint16_t NewUserMinorVersion = 0;
  bool NewEncrypted = false;
  std::string NewPassword;
  std::string NewDescription;
  int32_t NewIndexPageSize = 0;
  int32_t NewBlobBlockSize = 0;
  int32_t NewLastAutoIncID = 0;
  bool SuppressBackups = false;
  // The new definitions, checked and normalised.
  std::span<TFieldDefinition> FieldDefinitions;
  uint8_t NumberOfIndexes = 0;
  TIndexDefinitions* IndexDefinitions = nullptr;

  // The resolved full-text parameters and whether they differ from the table's.
  TLocaleStringList StopWords;
  TCharSet SpaceChars;
  TCharSet IncludeChars;
  bool TextParamsChanged = false;

  // The folder of the work table.
  TDataDirectory* WorkDirectory = nullptr;

  // Progress of the record loop.
  TProgressSteps Progress{0};

  // The answers of the data-lost notices.
  bool Continue = true;
  bool StopAsking = false;

  // The new definition that carries FieldNum; null when none does.
  const TFieldDefinition* FindNewField(int16_t FieldNum) const {
    for (const TFieldDefinition& field : FieldDefinitions)
      if (field.FieldNum == FieldNum) return &field;
    return nullptr;
  }
  // The data-lost notice through the cursor's callback, while StopAsking is clear.
  void DataLost(TDataLossCause Cause, std::string_view Context) {
    if (!StopAsking) Cursor.DoDataLost(Cause, Context, Continue, StopAsking);
  }

 private:
  // The largest value that a live record holds in an auto-increment field; 0 without one.
  int32_t HighestStoredAutoIncValue();
  // Copies the live records into the open work cursor; false when a callback abandoned it.
  bool CopyRecords(TDataCursor& WorkCursor);
  // Carries one field of the record into the work record; false when a callback abandoned it.
  bool CarryField(TDataCursor& WorkCursor, uint16_t FieldPos, std::span<uint8_t> OldRecord,
                  std::span<uint8_t> NewRecord);
};

}  // namespace arca
