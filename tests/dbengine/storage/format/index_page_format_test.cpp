/*
 * Checks how index page keys move between the in-memory slot array and their packed form on the
 * page. TSlots builds the slots: Add appends a key, SetCounts fills in the shared-prefix and
 * trailing-zero counts of a compressed leaf, and Pack writes the result, so counts must be set
 * before packing. Unpack then rebuilds slots that can be compared byte for byte with the
 * originals. Other tests damage counts, key totals or buffer sizes and expect -1, and the random
 * tests cover mixed formats and corrupt input.
 */
#include "dbengine/storage/format/index_page_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {
namespace {

// A slot vector of one page with its key format.
struct TSlots {
  // KeySize determines the slot stride, so it must stay the same once Bytes holds slots; tests
  // change only the other format fields afterwards.
  TPageKeyFormat Format;
  uint8_t PageType = ptLeaf;
  std::vector<uint8_t> Bytes;

  TSlots(TPageKeyFormat format, uint8_t pageType) : Format(format), PageType(pageType) {}

  int32_t Count() const { return int32_t(Bytes.size()) / KeySlotStride(Format.KeySize); }
  // Slots are numbered from 1. The pointer goes stale when Add resizes Bytes.
  uint8_t* Slot(int32_t i) { return KeySlot(Bytes.data(), Format.KeySize, i); }
  uint8_t* Key(int32_t i) { return Slot(i); }

  // The key must hold at least KeySize bytes, since that many are copied. Both compression counts
  // stay zero until SetCounts runs.
  void Add(const std::vector<uint8_t>& key, int32_t number, int32_t lowerCount = 0) {
    Bytes.resize(Bytes.size() + size_t(KeySlotStride(Format.KeySize)), 0);
    // Bytes has already grown, so Count() is the number of the new last slot.
    uint8_t* slot = Slot(Count());
    std::memcpy(slot, key.data(), Format.KeySize);
    SetSlotNumber(slot, Format.KeySize, number);
    SetSlotLowerKeyCount(slot, Format.KeySize, lowerCount);
  }

  // Sets slot i's compression counts as the tree code keeps them.
  void SetCounts(int32_t i) {
    // Interior pages and uncompressed leaves keep zero counts, which is also what unpacking them
    // yields.
    if (!IsCompressedLeaf(Format, PageType)) return;
    uint16_t d = 0;
    uint16_t t = 0;
    if (Format.KeyCompressionType != icTrailingByte)
      d = CalcDuplicateBytes(Format, Bytes.data(), i);
    if (Format.KeyCompressionType != icDuplicateByte) {
      // The prefix must be known first, because the trailing count may only cover bytes the prefix
      // has not already taken. Otherwise the two could add up to more than the key and Pack would
      // refuse the slot.
      t = CalcTrailingBytes(Format, Bytes.data(), i, d);
    }
    // The narrowing loses nothing because both calculations stop at 254.
    SlotDuplicateBytes(Slot(i), Format.KeySize) = uint8_t(d);
    SlotTrailingBytes(Slot(i), Format.KeySize) = uint8_t(t);
  }
  // A prefix count depends on the preceding key, so this runs after the keys are in place and in
  // order.
  void SetCounts() {
    for (int32_t i = 1; i <= Count(); ++i) SetCounts(i);
  }

  // Bytes the slots take packed.
  int32_t PackedSize() const {
    if (IsCompressedLeaf(Format, PageType)) {
      return CalcCompressedKeysSize(Format, Bytes.data(), Count());
    }
    // Interior entries carry a four-byte lower-key count next to the four-byte number unless
    // statistics are off; leaf entries have only the number.
    const bool counted = !IsLeafPageType(PageType) && !Format.NoKeyStatistics;
    return Count() * (Format.KeySize + (counted ? 8 : 4));
  }

  // Returns the bytes used, or -1 when the slots do not fit the buffer or hold impossible counts.
  int32_t Pack(std::vector<uint8_t>& buffer) {
    return PackKeys(Format, PageType, uint16_t(Count()), Bytes.data(), buffer.data(),
                    int32_t(buffer.size()));
  }
};

int32_t Unpack(const TSlots& like, uint16_t count, const std::vector<uint8_t>& buffer,
               std::vector<uint8_t>& out) {
  // The 0xCC fill makes a slot byte that UnpackKeys fails to set differ from the expected slots.
  // Only the format and page type of the model are used, not its keys.
  out.assign(size_t(count) * size_t(KeySlotStride(like.Format.KeySize)), 0xCC);
  return UnpackKeys(like.Format, like.PageType, count, buffer.data(), int32_t(buffer.size()),
                    out.data());
}

// Pads with zeros up to size, which gives keys their compressible tails; the list must not be
// longer than size.
std::vector<uint8_t> Key(std::initializer_list<int> bytes, size_t size) {
  std::vector<uint8_t> key(size, 0);
  size_t i = 0;
  for (int b : bytes) key[i++] = uint8_t(b);
  return key;
}

TEST(IndexPageFormatTest, PageHeaderFieldsSitAtTheirOffsets) {
  TPageHeader header;
  header.PageType = ptRootLeaf;
  header.NumberOfKeys = 0x0102;
  header.LeftNumber = 0x03040506;
  header.RightNumber = -2;
  header.CompressedSize = 0xA0B0;
  uint8_t bytes[kPageHeaderSize];
  WritePageHeader(header, bytes);
  // The fields are packed without padding: 1 + 2 + 4 + 4 + 2 = 13 bytes. The right number -2
  // appears as FE FF FF FF.
  const uint8_t expected[kPageHeaderSize] = {3,    0x02, 0x01, 0x06, 0x05, 0x04, 0x03,
                                             0xFE, 0xFF, 0xFF, 0xFF, 0xB0, 0xA0};
  EXPECT_EQ(std::memcmp(bytes, expected, kPageHeaderSize), 0);
  TPageHeader read;
  ReadPageHeader(bytes, read);
  EXPECT_EQ(read, header);
}

TEST(IndexPageFormatTest, UncompressedEntriesFollowTheEntryTable) {
  struct TCase {
    uint8_t PageType;
    bool NoKeyStatistics;
    int32_t EntrySize;
  };
  for (const TCase& c :
       {TCase{ptRootInterior, false, 14}, TCase{ptInterior, true, 10}, TCase{ptLeaf, false, 10}}) {
    TSlots slots({6, true, icFull, c.NoKeyStatistics}, c.PageType);
    // Interior pages ignore the compression type, so icFull can stay for them; a leaf has to be
    // set to icNone to get plain entries.
    if (c.PageType == ptLeaf) slots.Format.KeyCompressionType = icNone;
    slots.Add(Key({1, 2, 3, 4, 5, 6}, 6), 77, 9);
    slots.Add(Key({1, 2, 3, 4, 5, 7}, 6), -5, 11);
    std::vector<uint8_t> buffer(100, 0xEE);
    // A counted entry is 6 key bytes + 4 + 4 = 14, the others 6 + 4 = 10.
    ASSERT_EQ(slots.Pack(buffer), 2 * c.EntrySize);
    EXPECT_EQ(buffer[c.EntrySize + 5], 7);
    EXPECT_EQ(LoadFieldValue<int32_t>(&buffer[6]), 77);
    EXPECT_EQ(LoadFieldValue<int32_t>(&buffer[c.EntrySize + 6]), -5);
    if (c.EntrySize == 14) {
      EXPECT_EQ(LoadFieldValue<int32_t>(&buffer[10]), 9);
    }
    // The byte after the last entry keeps its fill, so packing wrote no further than the size it
    // returned.
    EXPECT_EQ(buffer[2 * c.EntrySize], 0xEE);

    std::vector<uint8_t> out;
    ASSERT_EQ(Unpack(slots, 2, buffer, out), 2 * c.EntrySize);
    const uint8_t* second = KeySlot(out.data(), 6, 2);
    EXPECT_EQ(SlotNumber(second, 6), -5);
    // When the page does not store lower counts, the 11 given to Add is lost and reads back as 0.
    EXPECT_EQ(SlotLowerKeyCount(second, 6), c.EntrySize == 14 ? 11 : 0);
    EXPECT_EQ(SlotDuplicateBytes(second, 6), 0);
    EXPECT_EQ(SlotTrailingBytes(second, 6), 0);
  }
}

TEST(IndexPageFormatTest, TrailingZerosOfAUniqueKeyAreDroppedAndRestored) {
  TSlots slots({20, true, icTrailingByte, false}, ptRootLeaf);
  std::vector<uint8_t> key(20, 0);
  for (int i = 0; i < 14; ++i) key[i] = uint8_t(i + 1);
  slots.Add(key, 42);
  slots.SetCounts();
  EXPECT_EQ(SlotTrailingBytes(slots.Slot(1), 20), 6);
  EXPECT_EQ(CalcCompressedKeysSize(slots.Format, slots.Bytes.data(), 1), 19);

  std::vector<uint8_t> buffer(64, 0xEE);
  // One count byte, the 14 non-zero key bytes and the four-byte number. The last key byte is
  // therefore at offset 14 and the number at 15.
  ASSERT_EQ(slots.Pack(buffer), 1 + 14 + 4);
  EXPECT_EQ(buffer[0], 6);
  EXPECT_EQ(buffer[14], 14);
  EXPECT_EQ(LoadFieldValue<int32_t>(&buffer[15]), 42);
  std::vector<uint8_t> out;
  ASSERT_EQ(Unpack(slots, 1, buffer, out), 19);
  EXPECT_EQ(std::memcmp(out.data(), key.data(), 20), 0);
  EXPECT_EQ(SlotNumber(out.data(), 20), 42);
}

TEST(IndexPageFormatTest, NonUniqueFullCompressionKeepsTheRecordID) {
  TSlots slots({12, false, icFull, false}, ptLeaf);
  // A key with zeros before a zero record ID: the ID is stored, the zeros before it are dropped.
  slots.Add(Key({5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 12), 1);
  // Shares all but the 4 ID bytes with its predecessor: no trailing count.
  slots.Add(Key({5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9}, 12), 2);
  slots.SetCounts();
  EXPECT_EQ(SlotDuplicateBytes(slots.Slot(1), 12), 0);
  // Twelve bytes less the two leading values and the four ID bytes leave six zeros to drop; the
  // zero ID itself does not count as trailing.
  EXPECT_EQ(SlotTrailingBytes(slots.Slot(1), 12), 6);
  EXPECT_EQ(SlotDuplicateBytes(slots.Slot(2), 12), 11);
  EXPECT_EQ(SlotTrailingBytes(slots.Slot(2), 12), 0);

  std::vector<uint8_t> buffer(64, 0xEE);
  const int32_t size = slots.Pack(buffer);
  // The 6 is two count bytes plus the number. The first entry takes 12 bytes and the second 7, so
  // the second starts at offset 12.
  ASSERT_EQ(size, (12 - 0 - 6 + 6) + (12 - 11 - 0 + 6));
  const uint8_t first[] = {0, 6, 5, 6, 0, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(buffer.data(), first, sizeof first), 0);
  const uint8_t second[] = {11, 0, 9, 2, 0, 0, 0};
  EXPECT_EQ(std::memcmp(buffer.data() + 12, second, sizeof second), 0);

  std::vector<uint8_t> out;
  ASSERT_EQ(Unpack(slots, 2, buffer, out), size);
  EXPECT_EQ(std::memcmp(KeySlot(out.data(), 12, 2), slots.Key(2), 12), 0);
  EXPECT_EQ(std::memcmp(KeySlot(out.data(), 12, 1), slots.Key(1), 12), 0);
}

TEST(IndexPageFormatTest, CountsStopAt254) {
  // A 300-byte key sharing its first 299 bytes with its predecessor keeps its last 46 bytes.
  TSlots slots({300, true, icDuplicateByte, false}, ptLeaf);
  std::vector<uint8_t> key(300, 7);
  slots.Add(key, 1);
  key[299] = 8;
  slots.Add(key, 2);
  slots.SetCounts();
  EXPECT_EQ(SlotDuplicateBytes(slots.Slot(2), 300), 254);
  // The first entry is 1 + 300 + 4 = 305 bytes. The second stores 300 - 254 = 46 key bytes, so 1 +
  // 46 + 4 = 51.
  EXPECT_EQ(CalcCompressedKeysSize(slots.Format, slots.Bytes.data(), 2), 305 + 51);

  // Trailing zeros stop at 254 as well.
  TSlots zeros({300, true, icTrailingByte, false}, ptLeaf);
  zeros.Add(Key({1}, 300), 1);
  zeros.SetCounts();
  EXPECT_EQ(SlotTrailingBytes(zeros.Slot(1), 300), 254);

  for (TSlots* page : {&slots, &zeros}) {
    std::vector<uint8_t> buffer(1011, 0);
    const int32_t size = page->Pack(buffer);
    ASSERT_EQ(size, CalcCompressedKeysSize(page->Format, page->Bytes.data(), page->Count()));
    std::vector<uint8_t> out;
    ASSERT_EQ(Unpack(*page, uint16_t(page->Count()), buffer, out), size);
    // Comparing whole slots covers the keys, numbers and counts at once.
    EXPECT_EQ(out, page->Bytes);
  }
}

TEST(IndexPageFormatTest, FirstEntryDuplicateCountIsWrittenAsZeroAndIgnoredWhenRead) {
  for (TIndexCompression compression : {icDuplicateByte, icFull}) {
    TSlots slots({8, true, compression, false}, ptLeaf);
    slots.Add(Key({1, 2, 3, 4, 5, 6, 7, 8}, 8), 3);
    slots.SetCounts();
    std::vector<uint8_t> buffer(64, 0);
    const int32_t size = slots.Pack(buffer);
    ASSERT_GT(size, 0);
    EXPECT_EQ(buffer[0], 0);
    buffer[0] = 200;  // ignored: the first key has no predecessor
    std::vector<uint8_t> out;
    ASSERT_EQ(Unpack(slots, 1, buffer, out), size);
    // The original slot has a duplicate count of 0, so the 200 must not turn up in the unpacked
    // slot either.
    EXPECT_EQ(out, slots.Bytes);

    // A first slot that claims shared bytes cannot be packed.
    SlotDuplicateBytes(slots.Slot(1), 8) = 1;
    EXPECT_EQ(slots.Pack(buffer), -1);
  }
}

// Sorted distinct keys with long shared prefixes, zero tails and, for a non-unique index, a record
// ID suffix that is sometimes zero.
std::vector<std::vector<uint8_t>> RandomSortedKeys(std::mt19937& random, uint16_t keySize,
                                                   bool unique, int32_t count) {
  std::vector<uint8_t> base(keySize);
  for (uint8_t& b : base) b = uint8_t(random() % 3);
  std::vector<std::vector<uint8_t>> keys;
  // The last four bytes of a non-unique key are the record ID and are filled separately, so such a
  // key must be longer than four bytes.
  const int32_t body = unique ? keySize : keySize - 4;
  for (int32_t n = 0; n < count; ++n) {
    std::vector<uint8_t> key(keySize, 0);
    const int32_t shared = random() % 4 == 0 ? body : int32_t(random() % (body + 1));
    // Bytes from length up to body stay zero, which gives the tail for trailing compression. With
    // a body of 10 and shared 4, length falls between 4 and 10.
    const int32_t length = shared + int32_t(random() % (body - shared + 1));
    std::copy(base.begin(), base.begin() + shared, key.begin());
    for (int32_t i = shared; i < length; ++i) key[i] = uint8_t(random() % 4);
    if (!unique && random() % 3 != 0) {
      for (int32_t i = body; i < keySize; ++i) key[i] = uint8_t(random());
    }
    keys.push_back(key);
  }
  // Vectors of unsigned bytes sort in byte order, which brings keys with common prefixes together.
  std::sort(keys.begin(), keys.end());
  // Fewer than count keys may remain: a one-byte unique key has at most four possible values here.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

TEST(IndexPageFormatTest, RandomSortedKeysSurvivePackAndUnpackUnderEveryForm) {
  std::mt19937 random(2024);
  const uint8_t pageTypes[] = {ptRootInterior, ptInterior, ptLeaf, ptRootLeaf};
  for (int round = 0; round < 400; ++round) {
    TPageKeyFormat format;
    format.KeyUnique = random() % 2;
    format.KeyCompressionType = TIndexCompression(random() % 4);
    format.NoKeyStatistics = random() % 2;
    // Five bytes is the smallest non-unique key with something in front of its record ID.
    const uint16_t minimum = format.KeyUnique ? 1 : 5;
    format.KeySize = uint16_t(minimum + random() % (random() % 2 ? 12 : 400));
    const uint8_t pageType = pageTypes[random() % 4];
    // The first term leaves room for three of the longest keys, since an entry adds at most 8
    // bytes to its key and 3 * 8 = 24 is below 40.
    const int32_t bufferSize = std::max<int32_t>(3 * format.KeySize + 40, 1011 + random() % 4000);

    // A lower count is given only where the page stores it; elsewhere it would unpack as 0 and the
    // final comparison would fail.
    const bool counted = !IsLeafPageType(pageType) && !format.NoKeyStatistics;
    TSlots slots(format, pageType);
    for (const auto& key : RandomSortedKeys(random, format.KeySize, format.KeyUnique, 200)) {
      slots.Add(key, int32_t(random()), counted ? int32_t(random() % 100000) : 0);
      // Appending does not change earlier predecessors, so only the new slot needs its counts.
      slots.SetCounts(slots.Count());
      if (slots.PackedSize() > bufferSize) {
        // The key that overflowed is taken off again, which leaves the page as full as these keys
        // allow.
        slots.Bytes.resize(slots.Bytes.size() - size_t(KeySlotStride(format.KeySize)));
        break;
      }
    }
    SCOPED_TRACE(testing::Message()
                 << "round " << round << " K " << format.KeySize << " type " << int(pageType)
                 << " compression " << int(format.KeyCompressionType) << " unique "
                 << format.KeyUnique << " keys " << slots.Count());

    std::vector<uint8_t> buffer(size_t(bufferSize), 0xEE);
    const int32_t size = slots.Pack(buffer);
    ASSERT_EQ(size, slots.PackedSize());
    std::vector<uint8_t> out;
    ASSERT_EQ(Unpack(slots, uint16_t(slots.Count()), buffer, out), size);
    EXPECT_EQ(out, slots.Bytes);
  }
}

// A valid packed leaf of three keys for the mutation table.
struct TPackedLeaf {
  TSlots Slots;
  std::vector<uint8_t> Buffer;
  int32_t Size = 0;

  // The keys start 1 0 0, 1 2 0 and 1 2 3 with zeros after that, so each later key shares a prefix
  // with the one before. KeySize must be at least 3.
  TPackedLeaf(TPageKeyFormat format) : Slots(format, ptLeaf), Buffer(64, 0) {
    const uint16_t k = format.KeySize;
    std::vector<uint8_t> key(k, 0);
    key[0] = 1;
    Slots.Add(key, 10);
    key[1] = 2;
    Slots.Add(key, 11);
    key[2] = 3;
    Slots.Add(key, 12);
    Slots.SetCounts();
    Size = Slots.Pack(Buffer);
  }
};

TEST(IndexPageFormatTest, BadCountsAreRefused) {
  struct TMutation {
    const char* Name;
    TPageKeyFormat Format;
    int32_t Offset;  // of the byte to set, in the packed buffer
    uint8_t Value;
  };
  // K = 10: the second dup-byte entry starts at 15, the second icFull entry of a unique index at 7.
  const TPageKeyFormat dup{10, true, icDuplicateByte, false};
  const TPageKeyFormat trailingUnique{10, true, icTrailingByte, false};
  const TPageKeyFormat trailingPlain{10, false, icTrailingByte, false};
  const TPageKeyFormat fullUnique{10, true, icFull, false};
  const TPageKeyFormat fullPlain{10, false, icFull, false};
  // With K = 10 the first icFull entry of a unique index drops 9 zeros and takes 2 + 1 + 4 = 7
  // bytes, so offsets 7 and 8 are the second entry's counts. Its prefix is 1, hence a trailing
  // count of 10 makes 11. In a non-unique key at most 10 - 4 = 6 bytes may be trailing, so 7 is
  // too many.
  const TMutation mutations[] = {
      {"prefix above the key size", dup, 15, 11},
      {"trailing above the key size", trailingUnique, 0, 11},
      {"trailing into the record ID", trailingPlain, 0, 7},
      {"full: prefix above the key size", fullUnique, 7, 11},
      {"full: prefix and trailing above the key size", fullUnique, 8, 10},
      {"full: trailing into the record ID", fullPlain, 1, 7},
  };
  for (const TMutation& m : mutations) {
    SCOPED_TRACE(m.Name);
    TPackedLeaf leaf(m.Format);
    ASSERT_GT(leaf.Size, 0);
    std::vector<uint8_t> out;
    // The undamaged leaf must unpack first, so the later -1 can only come from the changed byte.
    ASSERT_EQ(Unpack(leaf.Slots, 3, leaf.Buffer, out), leaf.Size);
    leaf.Buffer[size_t(m.Offset)] = m.Value;
    EXPECT_EQ(Unpack(leaf.Slots, 3, leaf.Buffer, out), -1);
  }
}

TEST(IndexPageFormatTest, CountsAtTheirLimitsAreAccepted) {
  struct TCase {
    TPageKeyFormat Format;
    uint8_t D, T;
  };
  // The split form sets the ID apart: K - d = 8 leaves bytes in front of it, so 2 + 4 may reach
  // only 6. With d = 6 only four bytes remain and d + t may reach 10.
  const TCase cases[] = {
      {{10, true, icDuplicateByte, false}, 10, 0}, {{10, true, icTrailingByte, false}, 0, 10},
      {{10, false, icTrailingByte, false}, 0, 6},  {{10, true, icFull, false}, 4, 6},
      {{10, false, icFull, false}, 2, 4},  // split form: d + t = K - 4
      {{10, false, icFull, false}, 6, 4},  // K - d < 5: unsplit form, d + t = K
  };
  for (const TCase& c : cases) {
    TSlots slots(c.Format, ptLeaf);
    // Two identical all-zero keys make any prefix or trailing count true to the data, so only the
    // limits decide.
    slots.Add(std::vector<uint8_t>(10, 0), 1);
    slots.Add(std::vector<uint8_t>(10, 0), 2);
    SlotDuplicateBytes(slots.Slot(2), 10) = c.D;
    SlotTrailingBytes(slots.Slot(2), 10) = c.T;
    std::vector<uint8_t> buffer(64, 0);
    const int32_t size = slots.Pack(buffer);
    ASSERT_EQ(size, CalcCompressedKeysSize(c.Format, slots.Bytes.data(), 2));
    std::vector<uint8_t> out;
    EXPECT_EQ(Unpack(slots, 2, buffer, out), size);
    // One more in either count is refused by both directions.
    if (c.Format.KeyCompressionType != icTrailingByte) {
      SlotDuplicateBytes(slots.Slot(2), 10) = uint8_t(c.D + 1);
      EXPECT_EQ(slots.Pack(buffer), -1);
      // The prefix goes back to its limit so that the trailing count is tested alone.
      SlotDuplicateBytes(slots.Slot(2), 10) = c.D;
    }
    if (c.Format.KeyCompressionType != icDuplicateByte) {
      SlotTrailingBytes(slots.Slot(2), 10) = uint8_t(c.T + 1);
      EXPECT_EQ(slots.Pack(buffer), -1);
    }
  }
}

TEST(IndexPageFormatTest, KeyCountsAndEntriesBeyondThePageAreRefused) {
  // Uncompressed: the key count alone decides.
  TSlots interior({24, true, icNone, false}, ptInterior);
  // A counted interior entry is 24 + 8 = 32 bytes, and 1011 / 32 rounds down to 31. Without the
  // lower count it is 28 bytes, which gives 36.
  EXPECT_EQ(PageKeyCapacity(interior.Format, ptInterior, 1011), 31);
  EXPECT_EQ(PageKeyCapacity(interior.Format, ptLeaf, 1011), 36);
  interior.Format.NoKeyStatistics = true;
  EXPECT_EQ(PageKeyCapacity(interior.Format, ptInterior, 1011), 36);
  std::vector<uint8_t> buffer(1011, 0);
  std::vector<uint8_t> out;
  EXPECT_EQ(Unpack(interior, 36, buffer, out), 36 * 28);
  // 37 entries would need 1036 bytes, more than the 1011 available.
  EXPECT_EQ(Unpack(interior, 37, buffer, out), -1);
  EXPECT_EQ(Unpack(interior, 65535, buffer, out), -1);

  // Compressed: an entry that would reach past the buffer.
  TPackedLeaf leaf({10, true, icDuplicateByte, false});
  leaf.Buffer.resize(size_t(leaf.Size));
  EXPECT_EQ(Unpack(leaf.Slots, 3, leaf.Buffer, out), leaf.Size);
  // The three entries take 15 + 14 + 13 = 42 bytes, so dropping one cuts into the last number.
  leaf.Buffer.pop_back();
  EXPECT_EQ(Unpack(leaf.Slots, 3, leaf.Buffer, out), -1);

  // Packing refuses what does not fit.
  TSlots full({10, true, icNone, false}, ptLeaf);
  for (int i = 0; i < 5; ++i) full.Add(Key({i}, 10), i);
  // Five entries of 10 + 4 bytes need exactly 70.
  std::vector<uint8_t> small(69, 0);
  EXPECT_EQ(full.Pack(small), -1);
  small.resize(70);
  EXPECT_EQ(full.Pack(small), 70);

  // No page type or buffer size divides by zero or underflows.
  const TPageKeyFormat zeroKey{0, true, icNone, false};
  // An empty key still has its four-byte number, so 8 bytes hold two entries.
  EXPECT_EQ(PageKeyCapacity(zeroKey, ptLeaf, 8), 2);
  EXPECT_EQ(PageKeyCapacity(zeroKey, ptLeaf, -13), 0);
  EXPECT_EQ(PageKeyCapacity(zeroKey, ptData, 1011), 0);
  const TPageKeyFormat unknown{10, true, TIndexCompression(9), false};
  EXPECT_EQ(PageKeyCapacity(unknown, ptLeaf, 1011), 0);
}

TEST(IndexPageFormatTest, RandomCorruptionNeverReadsOutsideThePage) {
  std::mt19937 random(99);
  for (int round = 0; round < 3000; ++round) {
    TPageKeyFormat format;
    format.KeyUnique = random() % 2;
    // Includes one value beyond the four compression forms.
    format.KeyCompressionType = TIndexCompression(random() % 5);
    format.NoKeyStatistics = random() % 2;
    format.KeySize = uint16_t(random() % 3 == 0 ? random() % 8 : random() % 600);
    const uint8_t pageType = uint8_t(random() % 6);
    if (pageType == ptData) continue;
    const int32_t bufferSize = int32_t(random() % 2048);
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize));
    // Three bytes in four are below 8, so count bytes are often plausible and decoding gets past
    // the first entry.
    for (uint8_t& b : buffer) b = uint8_t(random() % 4 == 0 ? random() : random() % 8);
    const uint16_t count = uint16_t(random() % 2 ? random() % 40 : random());
    if (count > PageKeyCapacity(format, pageType, bufferSize)) {
      // The null slot pointer shows that an excessive count is refused before anything is written.
      EXPECT_EQ(UnpackKeys(format, pageType, count, buffer.data(), bufferSize, nullptr), -1);
      continue;
    }
    std::vector<uint8_t> slots(size_t(count) * size_t(KeySlotStride(format.KeySize)));
    const int32_t size =
        UnpackKeys(format, pageType, count, buffer.data(), bufferSize, slots.data());
    EXPECT_LE(size, bufferSize);
    if (size < 0) continue;
    // Whatever was accepted packs back into the same room, unless it holds a count of 255, which
    // the writer never produces.
    bool count255 = false;
    for (int32_t i = 1; i <= count; ++i) {
      const uint8_t* slot = KeySlot(slots.data(), format.KeySize, i);
      count255 |= SlotDuplicateBytes(slot, format.KeySize) == 255 ||
                  SlotTrailingBytes(slot, format.KeySize) == 255;
    }
    std::vector<uint8_t> again(static_cast<size_t>(bufferSize));
    // Packing must repeat the size that unpacking consumed. A count of 255 is readable in a long
    // key but lies above the writer's limit of 254, so it gives -1.
    EXPECT_EQ(PackKeys(format, pageType, count, slots.data(), again.data(), bufferSize),
              count255 ? -1 : size);
    // The first entry's duplicate count is ignored when read and written as 0.
    if (IsCompressedLeaf(format, pageType) && format.KeyCompressionType != icTrailingByte) {
      buffer[0] = 0;
    }
    if (!count255) {
      EXPECT_EQ(std::memcmp(again.data(), buffer.data(), size_t(size)), 0);
    }
  }
}

}  // namespace
}  // namespace arca
