/*
 * Checks how a table cursor switches between its primary index, secondary indexes, text index and
 * physical order, and how key sizes and buffers follow the choice. Each test creates a small table
 * through the shared fixture, opens a cursor and reads back what SelectIndex made active. Failed
 * selections are checked for their error and for the index left active. The last test carries a
 * key of 4110 bytes through the range buffers, an index page and a bookmark.
 */
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/storage/data_table.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "tests/dbengine/support/data_cursor_fixture.h"

namespace arca::test_support {
namespace {

using CursorIndexesTest = DataCursorTest;

TEST_F(CursorIndexesTest, SelectIndexByPositionAndByName) {
  TDataDirectory& folder = OpenFolder(*FSession);
  const std::vector<TFieldDefinition> fields = IdNameFields();
  CreateTable(
      folder, "T", fields,
      {SecondaryIndex(fields, "ByName", {2}, false), SecondaryIndex(fields, "ById", {1, 2}, true)});
  auto cursor = OpenCursor(folder, "T");
  ASSERT_EQ(cursor->IndexCount(), 2);
  EXPECT_TRUE(cursor->AutoPrimaryIndex());

  cursor->SelectIndex(1);
  EXPECT_EQ(cursor->IndexPos(), 1);
  EXPECT_EQ(cursor->IndexName(), "ByName");
  // 21 bytes of text, 1 presence byte and the 4-byte RecordID that a non-unique index appends, 26
  // in all.
  EXPECT_EQ(cursor->KeySize(), 21 + 1 + 4);
  EXPECT_EQ(cursor->KeyFieldCount(), 1);
  EXPECT_FALSE(cursor->KeyUnique());
  // Key fields count from 1. The addresses are compared, so the key refers to the cursor's own
  // definition of field 2 and not to an equal copy.
  EXPECT_EQ(&cursor->IndexKeys().KeyFieldDefinition(1), cursor->GetPhysicalFieldDefinitionByPos(2));

  uint8_t position = 0;
  // The lookup ignores case: "byid" finds "ById".
  ASSERT_TRUE(cursor->FindIndexPos("byid", position));
  EXPECT_EQ(position, 2);
  cursor->SelectIndex(position);
  EXPECT_EQ(cursor->IndexName(), "ById");
  // Two key fields, each with a presence byte: 4 + 1 for the integer and 21 + 1 for the text, 27
  // in all. A unique index adds no RecordID.
  EXPECT_EQ(cursor->KeySize(), 4 + 1 + 21 + 1);
  EXPECT_TRUE(cursor->KeyUnique());
  EXPECT_EQ(cursor->BookmarkSize(), cursor->KeySize());
  EXPECT_FALSE(cursor->FindIndexPos(" ById", position));  // names are not trimmed
  ASSERT_TRUE(cursor->FindIndexPos("", position));        // the primary index's empty name
  EXPECT_EQ(position, 0);

  cursor->SelectIndex(kTextIndexPos);
  EXPECT_EQ(cursor->IndexName(), "Sys Text");
  EXPECT_EQ(cursor->KeySize(), 68);

  // Selecting an index touches neither range nor filters; physical order counts as filtered.
  EXPECT_FALSE(cursor->FiltersInEffect());
  cursor->SelectIndex(kPhysicalIndexPos);
  EXPECT_TRUE(cursor->IsPhysicalNavigation());
  EXPECT_TRUE(cursor->FiltersInEffect());
  EXPECT_EQ(cursor->KeySize(), 0);
  EXPECT_EQ(cursor->IndexName(), "");
  // Physical order has no index behind it, so asking for its pages throws instead of returning
  // something empty.
  EXPECT_THROW(cursor->IndexPages(), std::logic_error);

  // A position without an index leaves the active one as it was.
  cursor->SelectIndex(1);
  // The table has secondary indexes 1 and 2 only. Position 3 is reported as an engine error code,
  // while 40 is rejected as an invalid argument.
  EXPECT_EQ(CursorErrorCode([&] { cursor->SelectIndex(3); }), ARCA_INVALIDINDEXNAME);
  EXPECT_THROW(cursor->SelectIndex(40), std::invalid_argument);
  EXPECT_EQ(cursor->IndexPos(), 1);
  EXPECT_EQ(cursor->IndexName(), "ByName");
  EXPECT_EQ(&cursor->GetIndexDefinition(2), &cursor->DataTable()->GetIndexDefinition(2));
}

TEST_F(CursorIndexesTest, ADefinitionThatCannotDescribeItsKeysIsCorrupt) {
  TDataDirectory& folder = OpenFolder(*FSession);
  const std::vector<TFieldDefinition> fields = IdNameFields();
  TIndexDefinition wrong = SecondaryIndex(fields, "Wrong", {2}, false);
  // A non-unique key on this name field takes 26 bytes (21 + 1 + 4), so 7 contradicts the field
  // list. Creating the table and opening the cursor still succeed; the mismatch surfaces in
  // SelectIndex, which leaves the primary index active.
  wrong.KeySize = 7;
  CreateTable(folder, "T", fields, {wrong});
  auto cursor = OpenCursor(folder, "T");
  EXPECT_EQ(CursorErrorCode([&] { cursor->SelectIndex(1); }), ARCA_INDEXCORRUPT);
  EXPECT_EQ(cursor->IndexPos(), kPrimaryIndexPos);
}

TEST_F(CursorIndexesTest, KeyBuffersHoldANonUniqueKeyAtTheLimit) {
  TDataDirectory& folder = OpenFolder(*FSession);
  // Seven strings of 512 characters (514 key bytes with the presence byte) and one of 506: 4106
  // key bytes, and the RecordID of a non-unique index.
  std::vector<TFieldShape> shapes = {{"ID", dtInteger}};
  for (int i = 1; i <= 8; ++i)
    shapes.push_back({"S" + std::to_string(i), dtString, 0, uint16_t(i < 8 ? 512 : 506)});
  const std::vector<TFieldDefinition> fields = LayFields(shapes);
  const TIndexDefinition wide = SecondaryIndex(fields, "Wide", {2, 3, 4, 5, 6, 7, 8, 9}, false);
  // 7 * 514 + 508 + 4 = 4110.
  ASSERT_EQ(wide.KeySize, 4110);
  CreateTable(folder, "T", fields, {wide}, 16384);
  auto cursor = OpenCursor(folder, "T", true);
  AppendRecord(*cursor, 1, std::string(512, 'k'));
  cursor->SelectIndex(1);
  ASSERT_EQ(cursor->KeySize(), 4110);
  ASSERT_EQ(cursor->BookmarkSize(), 4110);
  EXPECT_GE(cursor->BeginBuffer().size(), size_t(cursor->KeySize()));
  EXPECT_GE(cursor->EndBuffer().size(), size_t(cursor->KeySize()));

  TRecord* record = nullptr;
  ASSERT_TRUE(cursor->GetRecord(1, false, kDirectionNone, record, true));
  // The expected key is built straight in the begin buffer, which must therefore hold all 4110
  // bytes. The record is handed back only after its buffer has been read.
  cursor->IndexKeys().GetKeyValues(record->Buffer(), cursor->BeginBuffer().data());
  cursor->PutRecord(record);

  TPage* root = nullptr;
  bool restart = false;
  ASSERT_TRUE(cursor->GetRootPage(root, restart));
  // With one record in the table the root page holds its only key. The cursor takes its own copy
  // before the page is handed back, and the bookmark is then compared with the key built from the
  // record.
  cursor->CurrentPage()->Copy(*root);
  cursor->PutPage(root);
  std::vector<uint8_t> bookmark(cursor->BookmarkSize());
  cursor->GetBookmark(bookmark);
  EXPECT_TRUE(std::equal(bookmark.begin(), bookmark.end(), cursor->BeginBuffer().begin()));
  EXPECT_EQ(cursor->CompareBookmarks(bookmark, cursor->BeginBuffer()), 0);
}

}  // namespace
}  // namespace arca::test_support
