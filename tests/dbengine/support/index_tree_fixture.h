// Test tables for the index tree: a table of two key fields (a string and an integer) whose index
// file lives in a temporary folder, records built in the data file's layout, and a checker of
// the tree's shape that reads the pages itself.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/cursor/index_page_access.h"
#include "dbengine/cursor/index_tree.h"
#include "dbengine/cursor/key_compare.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/format/data_file_layout.h"
#include "dbengine/storage/tablefiles/buffer_cursor.h"
#include "dbengine/storage/tablefiles/index_file.h"
#include "dbengine/storage/tablefiles/index_page.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/file_test_folder.h"

namespace arca::test_support {

template <typename Call>
TEngineErrorCode TreeErrorCodeOf(Call call) {
  try {
    call();
  } catch (const EArcaEngineError& e) {
    return e.ErrorCode();
  }
  return 0;
}

using TKeyBytes = std::vector<uint8_t>;

// The shape of the test index.
struct TTreeConfig {
  int32_t PageSize = 1024;
  uint16_t StringLength = 40;  // the string field holds at most this many characters
  bool Unique = false;
  TIndexCompression Compression = icNone;
  int32_t LocaleID = 0;
  bool CaseInsensitive = false;
  bool DescendingString = false;
  bool DescendingInteger = false;
  bool NoKeyStatistics = false;
};

// The table: its two fields and the index file's owner.
class TTreeTable : public TIndexFileOwner {
 public:
  TTreeTable(TDataEngine& Engine, const TTreeConfig& Config) : FEngine(Engine), FConfig(Config) {
    Text.FieldNum = 1;
    Text.FieldName = "NAME";
    Text.DataType = dtString;
    Text.Length = Config.StringLength;
    CalcFieldDataSize(Text);
    Text.Offset = kRecordHeaderSize;
    Number.FieldNum = 2;
    Number.FieldName = "NUM";
    Number.DataType = dtInteger;
    CalcFieldDataSize(Number);
    Number.Offset = uint16_t(Text.Offset + 1 + Text.DataSize);
    RecordSize = Number.Offset + 1 + Number.DataSize;
  }

  TIndexDefinition Definition() const {
    TIndexDefinition d;
    d.IndexName = "ByName";
    d.KeyFieldCount = 2;
    d.KeyFields[0] = 1;
    d.KeyFields[1] = 2;
    d.KeyDescendingFields[0] = FConfig.DescendingString;
    d.KeyDescendingFields[1] = FConfig.DescendingInteger;
    d.KeyUnique = FConfig.Unique;
    d.KeyCaseInsensitive = FConfig.CaseInsensitive;
    d.KeyCompressionType = FConfig.Compression;
    d.NoKeyStatistics = FConfig.NoKeyStatistics;
    d.KeySize = uint16_t(GetKeyFieldSize(Text) + 1 + GetKeyFieldSize(Number) + 1 +
                         (FConfig.Unique ? 0 : kKeyRecordIDSize));
    return d;
  }

  // A record with RecordID Id; a null pointer or number leaves that field blank.
  std::vector<uint8_t> Record(int32_t Id, const std::string* Name, const int32_t* Value) const {
    std::vector<uint8_t> record(RecordSize, 0);
    StoreFieldValue<int32_t>(record.data() + kRecordIDOffset, Id);
    if (Name != nullptr) {
      record[Text.Offset] = 1;
      std::memcpy(record.data() + Text.Offset + 1, Name->data(),
                  std::min<size_t>(Name->size(), Text.DataSize - 1u));
    }
    if (Value != nullptr) {
      record[Number.Offset] = 1;
      StoreFieldValue<int32_t>(record.data() + Number.Offset + 1, *Value);
    }
    return record;
  }

  TDataEngine& DataEngine() const override { return FEngine; }
  std::string TableName() const override { return "tree"; }
  std::string ProperTableName() const override { return "Tree"; }
  std::string ProperDataDirectoryName() const override { return "TestDB"; }
  bool ForceBufferFlush() const override { return false; }
  bool StrictChangeDetection() const override { return Strict; }
  bool InTransaction() const override { return false; }
  bool WrittenTo() const override { return FWrittenTo; }
  void SetWrittenTo(bool Value) override { FWrittenTo = Value; }
  bool Encrypted() const override { return false; }
  void Encrypt(void*, int32_t) override {}
  void Decrypt(void*, int32_t) override {}
  void VerifyDigest(const TMD5Digest&) override {}
  int32_t IndexPageSize() const override { return FConfig.PageSize; }
  int32_t BlobBlockSize() const override { return 512; }
  const TFieldDefinition* GetFieldDefinitionByNumber(int16_t FieldNum) override {
    return FieldNum == 1 ? &Text : FieldNum == 2 ? &Number : nullptr;
  }

  TFieldDefinition Text;
  TFieldDefinition Number;
  size_t RecordSize = 0;
  // Without strict change detection a cache miss asks the cursor whether the table changed.
  bool Strict = true;

 private:
  TDataEngine& FEngine;
  TTreeConfig FConfig;
  bool FWrittenTo = false;
};

// A cursor that reports a change of the table by another session on its next Changes cache
// misses.
class TChangingCursor : public TBufferCursor {
 public:
  bool ReadLockTableIfShared() override {
    if (Changes == 0) return false;
    --Changes;
    return true;
  }
  int32_t GetReadAheadCount(int32_t, uint8_t) override { return 1; }
  int32_t LimitReadAheadBlocks(int32_t) override { return 1; }

  int32_t Changes = 0;
};

// The index file with the test index at position 1, its keys, page access and tree.
class TTreeFile {
 public:
  static constexpr uint8_t kPos = 1;

  TTreeFile(TDataEngine& Engine, const TTreeConfig& Config, const std::string& FileName)
      : Table(Engine, Config), File(Table) {
    File.SetFileName(FileName);
    File.CreateFile();
    File.WriteHeader(true);
    File.InitializeBuffers();
    File.SetIndexCount(1);
    File.SetIndexDefinition(kPos, Table.Definition());
    const TFieldDefinition* fields[] = {&Table.Text, &Table.Number};
    EXPECT_TRUE(Keys.Load(kPos, File.GetIndexDefinition(kPos), Config.LocaleID, fields));
    Pages = std::make_unique<TIndexFilePages>(File, kPos);
    Tree = std::make_unique<TIndexTree>(*Pages, Keys);
  }
  ~TTreeFile() {
    Tree.reset();
    Pages.reset();
    File.CloseFile();
  }

  TKeyBytes Key(int32_t Id, const std::string* Name, const int32_t* Value) const {
    const std::vector<uint8_t> record = Table.Record(Id, Name, Value);
    TKeyBytes key(Keys.KeySize());
    Keys.GetKeyValues(record.data(), key.data());
    return key;
  }
  TKeyBytes Key(int32_t Id, const std::string& Name, int32_t Value) const {
    return Key(Id, &Name, &Value);
  }

  // Writes every dirty page and the header, then drops the cache, so that the next reads unpack
  // the pages from the file.
  void FlushAndDropCache() {
    File.FlushBuffers();
    File.WriteHeader(false);
    File.FreeBuffers();
  }

  TTreeTable Table;
  TIndexFile File;
  TIndexKeys Keys;
  std::unique_ptr<TIndexFilePages> Pages;
  std::unique_ptr<TIndexTree> Tree;
};

// One key of the tree as the checker reads it.
struct TTreeEntry {
  TKeyBytes Key;
  int32_t Record = 0;
  bool operator==(const TTreeEntry&) const = default;
};

// The order of an index's keys over entries, for the model sets of the tree tests.
struct TModelOrder {
  const TIndexKeys* Keys;
  bool operator()(const TTreeEntry& Left, const TTreeEntry& Right) const {
    return Keys->CompareKeys(Left.Key.data(), Right.Key.data()) < 0;
  }
};

// Reads the pages through the index file's cache and checks the tree's shape on its own:
// root type, page types per level, no empty page, strictly ascending keys along the leaf level,
// symmetric sibling links whose order equals the order of the parents' slots, every separator
// equal to its child's first key, every lower-key count equal to its subtree's keys, a root
// interior page with two slots at least, and tree pages plus free pages covering every page of
// the file exactly once. Returns the leaf keys in order and the depth.
class TTreeChecker {
 public:
  explicit TTreeChecker(TTreeFile& Tree) : FTree(Tree) {}

  void Check(std::vector<TTreeEntry>& Entries, int32_t& Depth) {
    Entries.clear();
    Depth = 0;
    TIndexFile& file = FTree.File;
    const int32_t pagesInUse = file.IOBlocksUsed();
    std::vector<int> seen(size_t(pagesInUse) + 1, 0);
    const int32_t root = file.GetRootPageNumber(TTreeFile::kPos);
    if (root != 0) {
      std::vector<int32_t> level{root};
      bool leafLevel = false;
      while (!leafLevel) {
        ++Depth;
        ASSERT_LE(Depth, TIndexTree::kMaxIndexLevels);
        std::vector<int32_t> children;
        for (size_t i = 0; i < level.size(); ++i) {
          const int32_t number = level[i];
          ASSERT_TRUE(number >= 1 && number <= pagesInUse) << "page " << number;
          ASSERT_EQ(seen[size_t(number)]++, 0) << "page " << number << " reached twice";
          TPage& page = Fetch(number);
          const bool leaf = page.IsLeaf();
          if (i == 0) leafLevel = leaf;
          ASSERT_EQ(leaf, leafLevel) << "page " << number << " not on its level";
          const uint8_t expectedType =
              Depth == 1 ? (leaf ? ptRootLeaf : ptRootInterior) : (leaf ? ptLeaf : ptInterior);
          EXPECT_EQ(page.PageType(), expectedType) << "page " << number;
          ASSERT_GT(page.NumberOfKeys(), 0) << "page " << number;
          if (Depth == 1 && !leaf) {
            EXPECT_GE(page.NumberOfKeys(), 2) << "one-slot root";
          }
          EXPECT_EQ(page.LeftNumber(), i == 0 ? 0 : level[i - 1]) << "page " << number;
          EXPECT_EQ(page.RightNumber(), i + 1 == level.size() ? 0 : level[i + 1])
              << "page " << number;
          for (int32_t slot = 1; slot <= page.NumberOfKeys(); ++slot) {
            if (leaf) {
              Entries.push_back({TKeyBytes(page.GetKey(slot), page.GetKey(slot) + KeySize()),
                                 page.GetRecordNumber(slot)});
            } else {
              children.push_back(page.GetRecordNumber(slot));
            }
          }
          Release(page);
        }
        level = children;
      }
      for (size_t i = 1; i < Entries.size(); ++i) {
        ASSERT_LT(FTree.Keys.CompareKeys(Entries[i - 1].Key.data(), Entries[i].Key.data()), 0)
            << "leaf keys out of order at " << i;
      }
      int32_t count = 0;
      CheckSubtree(root, nullptr, count);
    }
    // The free chain and the tree share no page and together cover the file.
    TIndexHeader header;
    file.GetHeader(header);
    for (int32_t free = header.NextFreePage, steps = 0; free != 0; ++steps) {
      ASSERT_TRUE(free >= 1 && free <= pagesInUse) << "free page " << free;
      ASSERT_EQ(seen[size_t(free)]++, 0) << "free page " << free << " also in use";
      ASSERT_LE(steps, pagesInUse);
      TPage& page = Fetch(free);
      EXPECT_EQ(page.NumberOfKeys(), 0);
      free = page.RightNumber();
      Release(page);
    }
    for (int32_t number = 1; number <= pagesInUse; ++number) {
      EXPECT_EQ(seen[size_t(number)], 1) << "page " << number << " is neither in the tree nor free";
    }
  }

 private:
  uint16_t KeySize() const { return FTree.Keys.KeySize(); }

  TPage& Fetch(int32_t Number) {
    TBuffer* buffer = nullptr;
    FTree.File.GetBuffer(nullptr, TTreeFile::kPos, Number, false, kDirectionNone, buffer);
    return *static_cast<TPage*>(buffer);
  }
  void Release(TPage& Page) { FTree.File.PutBuffer(&Page); }

  // Checks separators and counts below Number; Count is the subtree's leaf keys.
  void CheckSubtree(int32_t Number, const uint8_t* Separator, int32_t& Count) {
    TPage& page = Fetch(Number);
    if (Separator != nullptr) {
      EXPECT_EQ(std::memcmp(Separator, page.GetKey(1), KeySize()), 0)
          << "separator of page " << Number;
    }
    if (page.IsLeaf()) {
      Count = page.NumberOfKeys();
    } else {
      Count = 0;
      for (int32_t slot = 1; slot <= page.NumberOfKeys(); ++slot) {
        int32_t below = 0;
        const TKeyBytes separator(page.GetKey(slot), page.GetKey(slot) + KeySize());
        CheckSubtree(page.GetRecordNumber(slot), separator.data(), below);
        if (!page.NoKeyStatistics()) {
          EXPECT_EQ(page.GetLowerKeyCount(slot), below)
              << "lower-key count of slot " << slot << " of page " << Number;
        }
        Count += below;
      }
    }
    Release(page);
  }

  TTreeFile& FTree;
};

}  // namespace arca::test_support
