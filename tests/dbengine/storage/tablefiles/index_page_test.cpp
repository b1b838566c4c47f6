/*
 * Checks index pages in memory: keys go into slots, the page is packed into one stored block and
 * read back. The fixture keeps one index definition; a page takes its key parameters from it when
 * initialized and fills up through InsertKey, with AdjustKeyCompression keeping the packed size.
 * The tests check slot arithmetic and counters, compare the compression counts with a plain
 * recomputation and round-trip pages in plain and encrypted form. Damaged bytes have to be refused
 * with ARCA_INDEXCORRUPT, and a page has to come out the same whether its buffer is new, reused or
 * copied into.
 */
#include "dbengine/storage/tablefiles/index_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "dbengine/storage/values/field_value_bytes.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/test_index_table.h"

namespace arca {
namespace {

using test_support::ErrorCodeOf;
using Bytes = std::vector<uint8_t>;

// Pages of an index file that is never opened: the pages only need its definitions and the
// table's page size and cipher.
class IndexPageTest : public test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    FTable = std::make_unique<test_support::TTestIndexTable>(Engine());
    FFile = std::make_unique<TIndexFile>(*FTable);
  }
  void TearDown() override {
    // Torn down in the reverse order, because the file still refers to the table and the table to
    // the engine.
    FFile.reset();
    FTable.reset();
    ArcaEngineTest::TearDown();
  }

  // A page of index slot 1 with the given key parameters.
  std::unique_ptr<TPage> NewPage(uint16_t keySize, bool unique, TIndexCompression compression,
                                 uint8_t pageType, bool noKeyStatistics = false) {
    TIndexDefinition definition =
        test_support::MakeIndexDefinition("ByKey", keySize, {1}, unique, compression);
    definition.NoKeyStatistics = noKeyStatistics;
    // Each call replaces the definition of index 1. Earlier pages keep the parameters they took in
    // Initialize, but ReadBack uses the latest definition, so read a page back before calling
    // NewPage with other parameters.
    FFile->SetIndexDefinition(1, definition);
    auto page = std::make_unique<TPage>(*FFile);
    // Initialize takes the definition just set and resets the header, so the page type has to be
    // set after it.
    page->Initialize(1);
    page->SetPageType(pageType);
    return page;
  }

  // The page as stored, and read back into a fresh page of the same index.
  Bytes Stored(TPage& page) {
    // The 0xEE fill exposes bytes that Write leaves unset.
    Bytes bytes(size_t(FTable->PageSize), 0xEE);
    page.Write(bytes.data());
    return bytes;
  }
  std::unique_ptr<TPage> ReadBack(const Bytes& stored) {
    auto page = std::make_unique<TPage>(*FFile);
    page->Initialize(1);
    Bytes copy = stored;
    page->Read(copy.data());
    return page;
  }

  std::unique_ptr<test_support::TTestIndexTable> FTable;
  std::unique_ptr<TIndexFile> FFile;
};

// Listed bytes go to the front and the rest stays zero: KeyOf(4, {2}) is 02 00 00 00. The list
// must hold at most size values, and each is cut to its low byte.
Bytes KeyOf(uint16_t size, std::initializer_list<int> bytes) {
  Bytes key(size, 0);
  size_t i = 0;
  for (int b : bytes) key[i++] = uint8_t(b);
  return key;
}

TEST_F(IndexPageTest, InitializeTakesTheKeyParametersOfItsIndex) {
  auto page = NewPage(24, true, icFull, ptLeaf, true);
  EXPECT_EQ(page->KeySize(), 24);
  EXPECT_TRUE(page->KeyUnique());
  EXPECT_EQ(page->KeyCompressionType(), icFull);
  EXPECT_TRUE(page->NoKeyStatistics());
  // Only index 1 is defined, so these numbers name no index: the page drops its 24-byte key
  // parameters and its header returns to the defaults.
  for (uint8_t none : {uint8_t(128), uint8_t(255), uint8_t(40)}) {
    page->Initialize(none);
    EXPECT_EQ(page->KeySize(), 0);
    EXPECT_EQ(page->KeyCompressionType(), icNone);
    EXPECT_EQ(page->Header(), TPageHeader());
  }
}

TEST_F(IndexPageTest, MaximumKeysAndOverflow) {
  auto interior = NewPage(24, true, icNone, ptInterior);
  // A 1024-byte page has 13 header bytes, leaving 1011. An interior entry takes 24 + 4 + 4 = 32
  // bytes, the last 4 for its lower-key count, and 1011 / 32 gives 31.
  EXPECT_EQ(interior->MaximumKeys(), 31);
  auto plain = NewPage(24, true, icNone, ptInterior, true);
  // Without key statistics the lower-key count is not stored: 1011 / 28 gives 36. The leaf below
  // leaves it out as well.
  EXPECT_EQ(plain->MaximumKeys(), 36);
  auto leaf = NewPage(24, true, icFull, ptLeaf);
  EXPECT_EQ(leaf->MaximumKeys(), 36);

  // No keys are inserted, since an uncompressed page is judged by its key count alone. The page
  // still goes by its own 31, although index 1 has been redefined twice since.
  interior->SetNumberOfKeys(31);
  EXPECT_FALSE(interior->PageDataOverflowed());
  interior->SetNumberOfKeys(32);
  EXPECT_TRUE(interior->PageDataOverflowed());

  // A compressed leaf overflows by its packed size, not by its key count.
  Bytes key(24, 0);
  int32_t slot = 0;
  for (int i = 1; i <= 100; ++i) {
    key[23] = uint8_t(i);
    leaf->InsertKey(key.data(), slot);
    leaf->AdjustKeyCompression(slot, true, false);
  }
  EXPECT_GT(leaf->NumberOfKeys(), leaf->MaximumKeys());
  EXPECT_FALSE(leaf->PageDataOverflowed());
  // The first key takes 24 bytes, a 4-byte record number and two count bytes. Each later key
  // shares 23 leading bytes with its predecessor and takes 1 + 6 = 7, so the total is 30 + 693 =
  // 723, within the 1011 available.
  EXPECT_EQ(leaf->CompressedSize(), (24 + 6) + 99 * (24 - 23 + 6));
}

// The slot argument is input and output: InsertKey puts the key after the given slot, with 0 for
// the front, and sets the slot to the new key.
TEST_F(IndexPageTest, InsertAndDeleteMoveSlotsAndKeepTheCounter) {
  auto page = NewPage(4, true, icNone, ptLeaf);
  int32_t slot = 0;
  page->InsertKey(KeyOf(4, {2}).data(), slot);  // [2]
  EXPECT_EQ(slot, 1);
  page->SetRecordNumber(slot, 20);
  slot = 0;
  page->InsertKey(KeyOf(4, {1}).data(), slot);  // [1 2]
  page->SetRecordNumber(slot, 10);
  slot = 2;
  page->InsertKey(KeyOf(4, {3}).data(), slot);  // [1 2 3]
  EXPECT_EQ(slot, 3);
  page->SetRecordNumber(slot, 30);
  ASSERT_EQ(page->NumberOfKeys(), 3);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(page->GetKey(i)[0], i);
    EXPECT_EQ(page->GetRecordNumber(i), 10 * i);
  }
  // A key taken from the page itself.
  slot = 3;
  page->InsertKey(page->GetKey(1), slot);
  EXPECT_EQ(page->GetKey(4)[0], 1);
  slot = 0;
  // The source slot now lies in the part that is shifted up, so InsertKey has to store the key's
  // bytes as they were before the shift. [1 2 3 1] becomes [3 1 2 3 1].
  page->InsertKey(page->GetKey(3), slot);
  EXPECT_EQ(page->GetKey(1)[0], 3);
  EXPECT_EQ(page->GetKey(4)[0], 3);

  // Deleting the last of five keys moves the slot back to 4, the new last key. Deleting slot 1
  // leaves it at 1, where the next key now stands.
  slot = 5;
  page->DeleteKey(slot);
  EXPECT_EQ(slot, 4);
  slot = 1;
  page->DeleteKey(slot);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(page->NumberOfKeys(), 3);
  EXPECT_EQ(page->GetRecordNumber(1), 10);
  EXPECT_EQ(page->GetRecordNumber(3), 30);
  page->UpdateKey(KeyOf(4, {9}).data(), 2);
  EXPECT_EQ(page->GetKey(2)[0], 9);

  // With three keys an insert may follow slots 0 to 3, while delete and update need slots 1 to 3.
  // A refused call must not change the key count.
  for (int32_t bad : {-1, 4}) {
    int32_t counter = bad;
    EXPECT_EQ(ErrorCodeOf([&] { page->InsertKey(KeyOf(4, {}).data(), counter); }),
              ARCA_INDEXCORRUPT);
  }
  for (int32_t bad : {0, 4}) {
    int32_t counter = bad;
    EXPECT_EQ(ErrorCodeOf([&] { page->DeleteKey(counter); }), ARCA_INDEXCORRUPT);
    EXPECT_EQ(ErrorCodeOf([&] { page->UpdateKey(KeyOf(4, {}).data(), bad); }), ARCA_INDEXCORRUPT);
  }
  EXPECT_EQ(page->NumberOfKeys(), 3);
}

TEST_F(IndexPageTest, LowerKeyCounts) {
  auto leaf = NewPage(4, true, icNone, ptLeaf);
  EXPECT_EQ(leaf->GetLowerKeyCount(1), 1);  // 1 on a leaf, even an empty one
  EXPECT_EQ(leaf->GetRecordNumber(1), 0);
  leaf->SetRecordNumber(1, 5);  // nothing on an empty page
  int32_t slot = 0;
  leaf->InsertKey(KeyOf(4, {1}).data(), slot);
  leaf->InsertKey(KeyOf(4, {2}).data(), slot);
  // Neither setter has an effect on a leaf, where each key counts as 1.
  leaf->IncLowerKeyCount(1);
  leaf->SetLowerKeyCount(2, 50);
  EXPECT_EQ(leaf->GetLowerKeyCount(1), 1);
  EXPECT_EQ(leaf->GetLowerKeyCount(2), 1);
  EXPECT_EQ(leaf->TotalLowerKeyCount(), 2);
  EXPECT_EQ(leaf->GetPageKeyCount(2), 1);

  auto interior = NewPage(4, true, icNone, ptRootInterior);
  EXPECT_EQ(interior->GetLowerKeyCount(1), 0);
  slot = 0;
  for (int i = 1; i <= 3; ++i) {
    interior->InsertKey(KeyOf(4, {i}).data(), slot);
    interior->SetLowerKeyCount(slot, 10 * i);
  }
  interior->IncLowerKeyCount(2);
  interior->DecLowerKeyCount(3);
  EXPECT_EQ(interior->GetLowerKeyCount(2), 21);
  EXPECT_EQ(interior->TotalLowerKeyCount(), 10 + 21 + 29);
  // GetPageKeyCount adds up the slots before the given one: nothing for slot 1, and 10 + 21 = 31
  // for slot 3.
  EXPECT_EQ(interior->GetPageKeyCount(1), 0);
  EXPECT_EQ(interior->GetPageKeyCount(3), 31);

  auto plain = NewPage(4, true, icNone, ptInterior, true);
  slot = 0;
  plain->InsertKey(KeyOf(4, {1}).data(), slot);
  // Without key statistics the setters have no effect, and the count reads 0 even on an interior
  // page.
  plain->SetLowerKeyCount(1, 7);
  plain->IncLowerKeyCount(1);
  EXPECT_EQ(plain->GetLowerKeyCount(1), 0);
}

// The counts and the packed size that AdjustKeyCompression keeps equal a recomputation after any
// mix of inserts and deletes, and the page reads back as it was written.
TEST_F(IndexPageTest, AdjustKeyCompressionMatchesARecomputation) {
  std::mt19937 random(5);
  for (int round = 0; round < 60; ++round) {
    const bool unique = random() % 2;
    const auto compression = TIndexCompression(1 + random() % 3);
    const uint16_t keySize = uint16_t((unique ? 1 : 5) + random() % 40);
    auto page = NewPage(keySize, unique, compression, ptRootLeaf);
    std::vector<Bytes> model;
    for (int step = 0; step < 300; ++step) {
      if (model.empty() || random() % 3 != 0) {
        Bytes key(keySize, 0);
        // Byte values 0 to 2 with a random run of zeros at the end make shared prefixes and
        // trailing zeros common, so both counts vary.
        const int32_t length = int32_t(random() % (keySize + 1));
        for (int32_t i = 0; i < length; ++i) key[size_t(i)] = uint8_t(random() % 3);
        const auto at = std::lower_bound(model.begin(), model.end(), key);
        if (at != model.end() && *at == key) continue;
        int32_t slot = int32_t(at - model.begin());
        model.insert(at, key);
        page->InsertKey(key.data(), slot);
        page->SetRecordNumber(slot, step);
        page->AdjustKeyCompression(slot, true, false);
      } else {
        const int32_t at = 1 + int32_t(random() % model.size());
        int32_t slot = at;
        // On a delete the counts are adjusted first, while the key and its neighbors are still in
        // place; on an insert, after the key is in. DeleteKey may move the slot, so at keeps the
        // position for the model.
        page->AdjustKeyCompression(slot, false, false);
        page->DeleteKey(slot);
        model.erase(model.begin() + (at - 1));
      }
      ASSERT_EQ(page->NumberOfKeys(), model.size());
      int32_t size = 0;
      for (int32_t i = 1; i <= page->NumberOfKeys(); ++i) {
        ASSERT_EQ(std::memcmp(page->GetKey(i), model[size_t(i - 1)].data(), keySize), 0);
        // A compression type without one of the counts must keep it at 0. The trailing count is
        // calculated from the duplicate count, so d comes first.
        const uint16_t d = compression == icTrailingByte ? 0 : page->CalcDuplicateBytes(i);
        const uint16_t t = compression == icDuplicateByte ? 0 : page->CalcTrailingBytes(i, d);
        ASSERT_EQ(page->DuplicateBytes(i), d) << "slot " << i;
        ASSERT_EQ(page->TrailingBytes(i), t) << "slot " << i;
        size += CompressedEntrySize({keySize, unique, compression, false}, d, t);
      }
      ASSERT_EQ(page->CompressedSize(), size);
    }
    // A page too full for one block is not written; the round ends with the checks above.
    if (page->PageDataOverflowed()) continue;
    const Bytes stored = Stored(*page);
    auto back = ReadBack(stored);
    EXPECT_EQ(back->Header(), page->Header());
    ASSERT_EQ(back->NumberOfKeys(), page->NumberOfKeys());
    for (int32_t i = 1; i <= page->NumberOfKeys(); ++i) {
      // Compares whole slots: key, 4-byte record number, 4-byte lower-key count, and one byte each
      // for the duplicate and trailing counts.
      EXPECT_EQ(std::memcmp(back->GetKey(i), page->GetKey(i), size_t(keySize) + 4 + 4 + 2), 0);
    }
  }
}

// Uncompressed leaves and interior pages of every key size read back slot for slot: keys, record
// numbers and lower-key counts.
TEST_F(IndexPageTest, UncompressedPagesOfEveryKeySizeReadBack) {
  std::mt19937 random(11);
  for (uint16_t keySize = 1; keySize <= 48; ++keySize) {
    for (const uint8_t type : {ptLeaf, ptInterior}) {
      SCOPED_TRACE(testing::Message() << "key size " << keySize << ", type " << int(type));
      auto page = NewPage(keySize, true, icNone, type);
      int32_t slot = 0;
      // Nine entries of at most 48 + 8 bytes take 504, so the page never overflows. The keys are
      // unsorted, which InsertKey accepts because it goes by the slot alone.
      for (int i = 1; i <= 9; ++i) {
        Bytes key(keySize);
        for (auto& byte : key) byte = uint8_t(random());
        page->InsertKey(key.data(), slot);
        page->SetRecordNumber(slot, int32_t(random()));
        page->SetLowerKeyCount(slot, int32_t(random() % 100000));
      }
      const auto back = ReadBack(Stored(*page));
      ASSERT_EQ(back->NumberOfKeys(), 9);
      for (int32_t i = 1; i <= 9; ++i) {
        EXPECT_EQ(std::memcmp(back->GetKey(i), page->GetKey(i), size_t(keySize) + 4), 0);
        EXPECT_EQ(back->GetLowerKeyCount(i), page->GetLowerKeyCount(i));
      }
    }
  }
}

TEST_F(IndexPageTest, WriteAndReadRoundTripEveryPageType) {
  for (bool encrypted : {false, true}) {
    // From the second pass on, pages are stored encrypted, so only the round trip is checked and
    // not single bytes.
    if (encrypted) FTable->UsePassword("secret");
    auto interior = NewPage(8, true, icNone, ptInterior);
    int32_t slot = 0;
    for (int i = 1; i <= 5; ++i) {
      interior->InsertKey(KeyOf(8, {i, i}).data(), slot);
      interior->SetRecordNumber(slot, 100 + i);
      interior->SetLowerKeyCount(slot, 1000 + i);
    }
    interior->SetLeftNumber(7);
    interior->SetRightNumber(9);
    Bytes stored = Stored(*interior);
    if (!encrypted) {
      // The 13 header bytes are the page type, a 2-byte key count, 4-byte left and right numbers
      // and the 2-byte packed size. Entries take 8 + 4 + 4 = 16 bytes, so the five end at 13 + 80
      // = 93.
      EXPECT_EQ(stored[0], ptInterior);
      EXPECT_EQ(LoadFieldValue<uint16_t>(&stored[1]), 5);
      EXPECT_EQ(LoadFieldValue<int32_t>(&stored[3]), 7);
      EXPECT_EQ(LoadFieldValue<int32_t>(&stored[7]), 9);
      EXPECT_EQ(LoadFieldValue<int32_t>(&stored[13 + 8]), 101);
      EXPECT_EQ(LoadFieldValue<int32_t>(&stored[13 + 12]), 1001);
      EXPECT_EQ(stored[13 + 5 * 16], 0);  // the rest of the page is zero
    }
    EXPECT_FALSE(interior->IsDirty());
    auto back = ReadBack(stored);
    EXPECT_EQ(back->Header(), interior->Header());
    EXPECT_EQ(back->GetRecordNumber(4), 104);
    EXPECT_EQ(back->GetLowerKeyCount(4), 1004);
    EXPECT_EQ(back->GetKey(5)[1], 5);

    auto data = NewPage(8, true, icNone, ptData);
    data->AllocateBuffer();
    ASSERT_EQ(data->Size(), 1011);
    for (int i = 0; i < 1011; ++i) data->Buffer()[i] = uint8_t(i * 7);
    data->SetRightNumber(3);
    stored = Stored(*data);
    if (!encrypted) {
      EXPECT_EQ(stored[13 + 1010], uint8_t(1010 * 7));
    }
    back = ReadBack(stored);
    EXPECT_EQ(back->PageType(), ptData);
    EXPECT_EQ(back->RightNumber(), 3);
    EXPECT_EQ(std::memcmp(back->Buffer(), data->Buffer(), 1011), 0);
  }
}

// The cache reads a block into an evicted or a new buffer without clearing it first: whatever the
// buffer held before (a fuller page, a page grown past the page size, a data page, the bytes of a
// new allocation) must not show.
TEST_F(IndexPageTest, APageReadIntoAReusedBufferEqualsOneReadFresh) {
  Bytes key(24, 0);
  const auto leafOf = [&](int keys) {
    auto leaf = NewPage(24, true, icFull, ptLeaf);
    int32_t slot = 0;
    for (int i = 1; i <= keys; ++i) {
      key[23] = uint8_t(i);
      leaf->InsertKey(key.data(), slot);
      leaf->SetRecordNumber(slot, i);
      leaf->AdjustKeyCompression(slot, true, false);
    }
    return Stored(*leaf);
  };
  auto data = NewPage(24, true, icFull, ptData);
  data->AllocateBuffer();
  std::fill(data->Buffer(), data->Buffer() + data->Size(), uint8_t(0x5A));
  const Bytes dataPage = Stored(*data);
  const Bytes grown = leafOf(100);  // its slots take more than the page size
  const Bytes few = leafOf(2);
  const Bytes empty = leafOf(0);

  struct Case {
    const char* name;
    const Bytes* before;  // null: a new buffer of the file
    const Bytes& after;
  };
  const Case cases[] = {
      {"grown, then few keys", &grown, few},  {"grown, then empty", &grown, empty},
      {"grown, then data", &grown, dataPage}, {"data, then few keys", &dataPage, few},
      {"data, then empty", &dataPage, empty}, {"new, then few keys", nullptr, few},
      {"new, then empty", nullptr, empty},    {"new, then data", nullptr, dataPage}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reused = c.before != nullptr
                      ? ReadBack(*c.before)
                      : std::unique_ptr<TPage>(static_cast<TPage*>(FFile->NewBuffer()));
    // Bytes the last block left that no read of a page leaves.
    std::fill(reused->Buffer(), reused->Buffer() + reused->Size(), uint8_t(0xA5));
    reused->InitializeForRead(1);
    Bytes copy = c.after;
    reused->Read(copy.data());
    const auto fresh = ReadBack(c.after);
    EXPECT_EQ(reused->Header(), fresh->Header());
    // A buffer that has grown may stay larger than a fresh one, so the common length is compared
    // and the surplus has to be zero.
    const int32_t common = std::min(reused->Size(), fresh->Size());
    EXPECT_EQ(std::memcmp(reused->Buffer(), fresh->Buffer(), size_t(common)), 0);
    EXPECT_TRUE(std::all_of(reused->Buffer() + common, reused->Buffer() + reused->Size(),
                            [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(Stored(*reused), c.after);
    // A key added to the page lands in a slot the last block's bytes do not reach into.
    if (reused->PageType() != ptData) {
      int32_t slot = reused->NumberOfKeys();
      int32_t freshSlot = slot;
      // AdjustKeyCompression is not called here, so the new slot holds what InsertKey left in it;
      // stale count bytes would make the two stored pages differ.
      key[23] = 200;
      reused->InsertKey(key.data(), slot);
      fresh->InsertKey(key.data(), freshSlot);
      EXPECT_EQ(Stored(*reused), Stored(*fresh));
    }
  }
}

TEST_F(IndexPageTest, ReadTakesThePackedSizeFromTheEntries) {
  auto leaf = NewPage(10, true, icDuplicateByte, ptLeaf);
  int32_t slot = 0;
  for (int i = 0; i < 3; ++i) {
    leaf->InsertKey(KeyOf(10, {1, 2, i}).data(), slot);
    leaf->AdjustKeyCompression(slot, true, false);
  }
  Bytes stored = Stored(*leaf);
  // Bytes 11 and 12 now read 0x7FFF, far above 1011, which would mark the page as overflowed.
  // Adding up the entries gives 15 + 13 + 13 = 41.
  stored[11] = 0xFF;  // a damaged CompressedSize
  stored[12] = 0x7F;
  auto back = ReadBack(stored);
  EXPECT_EQ(back->CompressedSize(), leaf->CompressedSize());
  EXPECT_FALSE(back->PageDataOverflowed());
}

TEST_F(IndexPageTest, CorruptPagesRaiseIndexCorruptAndAreLeftEmpty) {
  auto leaf = NewPage(10, true, icDuplicateByte, ptLeaf);
  int32_t slot = 0;
  for (int i = 0; i < 3; ++i) {
    leaf->InsertKey(KeyOf(10, {1, 2, i}).data(), slot);
    leaf->AdjustKeyCompression(slot, true, false);
  }
  const Bytes good = Stored(*leaf);
  struct TDamage {
    const char* Name;
    size_t Offset;
    uint8_t Value;
  };
  // Entries: 1 + 10 + 4 = 15 bytes for the first key, then d = 2: 1 + 8 + 4 = 13.
  const TDamage damages[] = {
      {"duplicate count above the key size", 13 + 15, 11},
      {"more keys than fit", 2, 0x10},
      {"a key count that runs past the entries", 1, 200},
  };
  // Byte 28 is the duplicate count of the second entry. A high byte of 0x10 makes the key count
  // 4099. With 200 keys, the zero bytes after the entries read as keys of 15 bytes and run past
  // the page end.
  for (const TDamage& damage : damages) {
    SCOPED_TRACE(damage.Name);
    Bytes bad = good;
    bad[damage.Offset] = damage.Value;
    auto page = std::make_unique<TPage>(*FFile);
    page->Initialize(1);
    EXPECT_EQ(ErrorCodeOf([&] { page->Read(bad.data()); }), ARCA_INDEXCORRUPT);
    EXPECT_EQ(page->NumberOfKeys(), 0);
  }

  // Slots whose counts cannot be packed are refused on write.
  auto page = ReadBack(good);
  page->SetIsDirty(true);
  Bytes target(size_t(FTable->PageSize));
  // The duplicate count follows the key, the record number and the lower-key count; 11 exceeds the
  // 10 bytes of the key.
  page->GetKey(2)[10 + 8] = 11;
  EXPECT_EQ(ErrorCodeOf([&] { page->Write(target.data()); }), ARCA_INDEXCORRUPT);
}

TEST_F(IndexPageTest, RandomPageBytesAreReadOrRefusedButNeverOverrun) {
  std::mt19937 random(17);
  Bytes bytes(size_t(FTable->PageSize));
  Bytes target(size_t(FTable->PageSize));
  for (int round = 0; round < 2000; ++round) {
    const bool unique = random() % 2;
    const auto compression = TIndexCompression(random() % 5);
    const uint16_t keySize = uint16_t(random() % 4 == 0 ? random() % 6 : random() % 400);
    auto page = NewPage(keySize, unique, compression, ptLeaf, random() % 2);
    // About two thirds of the bytes are 0 to 5, so many counts are plausible and reading gets past
    // the first entry. The key count mostly has a zero high byte for the same reason.
    for (uint8_t& b : bytes) b = uint8_t(random() % 3 == 0 ? random() : random() % 6);
    bytes[0] = uint8_t(random() % 6);
    bytes[2] = uint8_t(random() % 8 == 0 ? random() : 0);
    Bytes copy = bytes;
    const TEngineErrorCode error = ErrorCodeOf([&] { page->Read(copy.data()); });
    if (error != 0) {
      EXPECT_EQ(error, ARCA_INDEXCORRUPT);
      EXPECT_EQ(page->NumberOfKeys(), 0);
      continue;
    }
    // A page that was read can be written again, unless it holds a count the writer never
    // produces (255).
    const TEngineErrorCode writeError = ErrorCodeOf([&] { page->Write(target.data()); });
    EXPECT_TRUE(writeError == 0 || writeError == ARCA_INDEXCORRUPT);
  }
}

TEST_F(IndexPageTest, CopyTakesSizeContentHeaderAndKeyParameters) {
  auto source = NewPage(6, false, icFull, ptLeaf);
  int32_t slot = 0;
  for (int i = 0; i < 50; ++i) {
    source->InsertKey(KeyOf(6, {i}).data(), slot);
    source->SetRecordNumber(slot, i);
    source->AdjustKeyCompression(slot, true, false);
  }
  source->SetRightNumber(12);
  TPage copy(*FFile);
  // Number 255 names no index, so the copy can get its key parameters only from the source.
  copy.Initialize(255);
  copy.Copy(*source);
  EXPECT_EQ(copy.Header(), source->Header());
  EXPECT_EQ(copy.KeySize(), 6);
  EXPECT_FALSE(copy.KeyUnique());
  EXPECT_EQ(copy.KeyCompressionType(), icFull);
  ASSERT_EQ(copy.Size(), source->Size());
  EXPECT_EQ(std::memcmp(copy.Buffer(), source->Buffer(), size_t(source->Size())), 0);
  EXPECT_EQ(copy.GetRecordNumber(50), 49);
}

// One page takes pages of growing and shrinking sizes in turn, as the cursor's leaf copy does,
// through the page and through the buffer interface: each copy is whole, with nothing left over
// from the page before.
TEST_F(IndexPageTest, RepeatedCopiesTakeEachPageWhole) {
  TPage copy(*FFile);
  copy.Initialize(255);
  // 300 slots of 6 + 10 bytes take 4800, well over the page size, and the next source has one key,
  // so the copy has to shrink again.
  for (const int keys : {120, 5, 50, 300, 1}) {
    for (const bool asBuffer : {false, true}) {
      auto source = NewPage(6, false, icNone, ptLeaf);
      int32_t slot = 0;
      for (int i = 0; i < keys; ++i) {
        // The first byte differs for each key count, 300 giving 44, so leftovers show. The next
        // two hold i with the high byte first, which keeps the keys ascending.
        source->InsertKey(KeyOf(6, {keys & 255, i >> 8, i & 255}).data(), slot);
        source->SetRecordNumber(slot, keys + i);
      }
      source->SetNumber(keys);
      if (asBuffer)
        copy.Copy(static_cast<const TBuffer&>(*source));
      else
        copy.Copy(*source);
      SCOPED_TRACE(testing::Message() << keys << " keys, as buffer " << asBuffer);
      EXPECT_EQ(copy.Header(), source->Header());
      EXPECT_EQ(copy.Number(), keys);
      ASSERT_EQ(copy.Size(), source->Size());
      EXPECT_EQ(std::memcmp(copy.Buffer(), source->Buffer(), size_t(source->Size())), 0);
      EXPECT_EQ(copy.GetRecordNumber(keys), 2 * keys - 1);
    }
  }
}

}  // namespace
}  // namespace arca
