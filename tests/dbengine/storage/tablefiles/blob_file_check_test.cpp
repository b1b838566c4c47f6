#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/tablefiles/blob_file.h"
#include "tests/dbengine/support/header_check_fixture.h"

namespace arca::test_support {
namespace {

// The checked table's BLOB file: a 512-byte header and blocks of 512 bytes, none in use.
constexpr int32_t kBlockSize = 512;
constexpr size_t kNextFreeBlock = 25, kNextEndingBlock = 29;

TMutation SetInteger(size_t Offset, int32_t Value) {
  return [=](TFileBytes& bytes) { StoreFieldValue<int32_t>(bytes.data() + Offset, Value); };
}

std::string Fixed(const std::string& Text) {
  return Text + ", error fixed";
}

TFileBytes BlobSnapshot(TDataTable& Table) {
  TBlobHeader header;
  Table.BlobFile().GetHeader(header);
  TFileBytes bytes(kBlobHeaderSize);
  WriteBlobHeader(header, bytes.data());
  return bytes;
}

using BlobFileCheckTest = HeaderCheckTest;

TEST_F(BlobFileCheckTest, EachHeaderFaultIsFoundLoggedAndMended) {
  const std::vector<THeaderCase> cases = {
      {"sound", nullptr, 0, {}, {}},
      // Three blocks and 7 bytes that the header does not count: the repair cuts the 7 bytes
      // and then finds the three blocks. The check of an open only looks at the free pointer.
      {"unaligned size",
       [](TFileBytes& bytes) { bytes.resize(bytes.size() + 3 * kBlockSize + 7); },
       0,
       {"BLOB blocks not aligned on even block size boundaries",
        "Physical BLOB block count not correct"},
       {Fixed("BLOB blocks not aligned on even block size boundaries"),
        Fixed("Physical BLOB block count not correct")},
       {},
       [this](TDataTable& t) {
         EXPECT_EQ(t.BlobFile().IOBlocksUsed(), 3);
         EXPECT_EQ(std::filesystem::file_size(FilePath(t.TableName() + ".blb")),
                   static_cast<uintmax_t>(kBlobHeaderSize + 3 * kBlockSize));
       }},
      {"block count",
       SetInteger(kNextEndingBlock, 5),
       0,
       {"Physical BLOB block count not correct"},
       {Fixed("Physical BLOB block count not correct")},
       {},
       [](TDataTable& t) { EXPECT_EQ(t.BlobFile().IOBlocksUsed(), 0); }},
      {"free block pointer",
       SetInteger(kNextFreeBlock, 2),
       ARCA_HEADERCORRUPT,
       {"Invalid free BLOB block pointer in header"},
       {Fixed("Invalid free BLOB block pointer in header")},
       {},
       [](TDataTable& t) { EXPECT_EQ(t.BlobFile().GetNextFreeBlockNumber(), 1); }},
      // The block count is mended first, so the pointer to a block that the file holds is kept.
      {"free block beyond the counted blocks",
       [](TFileBytes& bytes) {
         bytes.resize(bytes.size() + 2 * kBlockSize);
         StoreFieldValue<int32_t>(bytes.data() + kNextFreeBlock, 2);
       },
       ARCA_HEADERCORRUPT,
       {"Physical BLOB block count not correct", "Invalid free BLOB block pointer in header"},
       {Fixed("Physical BLOB block count not correct")},
       {},
       [](TDataTable& t) { EXPECT_EQ(t.BlobFile().GetNextFreeBlockNumber(), 2); }},
  };
  for (size_t i = 0; i < cases.size(); ++i)
    RunCase(
        cases[i], static_cast<int32_t>(i), ".blb",
        [](TDataTable& t) -> TBufferedFile& { return t.BlobFile(); }, BlobSnapshot);
}

}  // namespace
}  // namespace arca::test_support
