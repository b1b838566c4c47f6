/*
 * Checks the file class of the engine, which turns failures of the file beneath it into engine
 * errors. A test names a file in a temporary folder, creates or opens it, and then works at the
 * object's current position. Objects opened under one name share a base file but have their own
 * handles, so deletion and exclusive opening depend on who else has the file open. The last test
 * sends whole files through copies on disk and through one stream that holds several copies in a
 * row.
 */
#include "dbengine/storage/io/engine_file.h"

#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/engine/data_engine.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tests/dbengine/support/test_block_file.h"

namespace arca {
namespace {

using test_support::ErrorCodeOf;

class EngineFileTest : public arca::test_support::ArcaEngineTest {
 protected:
  // Reads the file from disk without the engine, in binary mode so that no byte is translated.
  std::string Slurp(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  TFileTestFolder Folder;
};

// A failed open leaves the object closed. Read, ReadAt and Write then raise errors, even where a
// short read is allowed; Seek and GetSize answer 0, LockRegion answers false, and Flush and
// CloseFile raise nothing.
TEST_F(EngineFileTest, MissingFileAndClosedFileErrors) {
  TEngineFile file(Engine());
  file.SetFileName(Folder / "missing.dat");
  EXPECT_FALSE(file.Exists());
  EXPECT_EQ(ErrorCodeOf([&] { file.OpenFile(); }), ARCA_OSENOENT);
  // A file that belongs to no table still reports its path in the table name of the last error.
  EXPECT_EQ(Engine().LastErrorTableName(), Folder / "missing.dat");
  EXPECT_FALSE(file.IsOpen());
  char byte = 0;
  EXPECT_EQ(ErrorCodeOf([&] { file.Read(&byte, 1, true); }), ARCA_READERR);
  EXPECT_EQ(ErrorCodeOf([&] { file.ReadAt(0, &byte, 1, true); }), ARCA_READERR);
  EXPECT_EQ(ErrorCodeOf([&] { file.Write(&byte, 1); }), ARCA_WRITEERR);
  EXPECT_EQ(file.Seek(10, 0), 0);
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_FALSE(file.LockRegion(100, 1, true));
  file.Flush();
  file.CloseFile();
}

TEST_F(EngineFileTest, ReadsWritesStringsAndSizes) {
  TEngineFile file(Engine());
  file.SetFileName(Folder / "data.bin");
  file.CreateFile();
  ASSERT_TRUE(file.IsOpen());
  EXPECT_GT(file.Handle(), 0);
  EXPECT_NE(file.BaseFile(), nullptr);
  // One byte stores the length of a string, so 300 characters are cut to 255.
  const std::string longText(300, 'x');
  file.WriteString("abc");
  file.WriteString(longText);
  file.WriteString("");
  file.Write("tail", 4);
  EXPECT_EQ(file.GetPos(), 1 + 3 + 1 + 255 + 1 + 4);

  // Position 2 is neither the start nor the end, so a GetSize that lost the position would be
  // noticed.
  file.Seek(2, 0);
  EXPECT_EQ(file.GetSize(), 265);
  EXPECT_EQ(file.GetPos(), 2);

  file.Seek(0, 0);
  std::string text;
  // The result counts the length byte as well: 4 for "abc", 256 for the cut string and 1 for the
  // empty one.
  EXPECT_EQ(file.ReadString(text, false), 4);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(file.ReadString(text, false), 256);
  EXPECT_EQ(text, std::string(255, 'x'));
  EXPECT_EQ(file.ReadString(text, false), 1);
  EXPECT_EQ(text, "");

  char buffer[10] = {};
  // Four bytes are left at this point, and asking for 10 without allowing a short read raises an
  // error.
  EXPECT_EQ(ErrorCodeOf([&] { file.Read(buffer, 10, false); }), ARCA_READERR);
  // Goes back to 261 from the end, whatever position the refused read left behind.
  file.Seek(-4, 2);
  EXPECT_EQ(file.Read(buffer, 10, true), 4);
  EXPECT_EQ(std::string(buffer, 4), "tail");
  EXPECT_EQ(file.Read(buffer, 10, true), 0);
  // The same at a position in one call: a short read is refused unless asked for.
  EXPECT_EQ(ErrorCodeOf([&] { file.ReadAt(261, buffer, 10, false); }), ARCA_READERR);
  EXPECT_EQ(file.ReadAt(261, buffer, 10, true), 4);
  EXPECT_EQ(std::string(buffer, 4), "tail");
  EXPECT_EQ(file.GetPos(), 265);

  // A write of 0 bytes cuts the file at the position.
  file.Seek(4, 0);
  file.Write(nullptr, 0);
  EXPECT_EQ(file.GetSize(), 4);
  file.CloseFile();
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Handle(), 0);
  EXPECT_EQ(file.BaseFile(), nullptr);
  // The literal is split because the hex escape would otherwise take in the letters a, b and c,
  // which are hex digits too.
  EXPECT_EQ(Slurp(Folder / "data.bin"), std::string("\x03"
                                                    "abc",
                                                    4));
}

TEST_F(EngineFileTest, ShortStringReads) {
  TEngineFile file(Engine());
  file.SetFileName(Folder / "short.bin");
  file.CreateFile();
  // The length byte promises 5 characters but 2 follow. A strict read refuses this; a lenient one
  // returns 3 bytes used and the text "ab", and at the end of the file 0 and an empty text.
  file.Write(
      "\x05"
      "ab",
      3);
  file.Seek(0, 0);
  std::string text;
  EXPECT_EQ(ErrorCodeOf([&] { file.ReadString(text, false); }), ARCA_READERR);
  file.Seek(0, 0);
  EXPECT_EQ(file.ReadString(text, true), 3);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(file.ReadString(text, true), 0);
  EXPECT_EQ(text, "");
}

// The third argument of LockRegion is true to lock and false to release.
TEST_F(EngineFileTest, SharingRenameDeleteAndLocks) {
  TEngineFile first(Engine());
  first.SetFileName(Folder / "t.dat");
  first.CreateFile();
  first.CloseFile();

  first.OpenFile();
  TEngineFile second(Engine());
  second.SetFileName(Folder / "t.dat");
  second.OpenFile();
  EXPECT_EQ(first.BaseFile(), second.BaseFile());
  EXPECT_NE(first.Handle(), second.Handle());
  TEngineFile sole(Engine());
  sole.SetFileName(Folder / "t.dat");
  sole.SetExclusive(true);
  // Sole use is refused because two other objects have the file open.
  EXPECT_EQ(ErrorCodeOf([&] { sole.OpenFile(); }), ARCA_OSEACCES);

  EXPECT_TRUE(first.LockRegion(1000, 4, true));
  EXPECT_FALSE(second.LockRegion(1000, 4, true));
  // Locks belong to the shared base file and not to a handle: the second object releases what the
  // first one took, and the first then finds nothing to release.
  EXPECT_TRUE(second.LockRegion(1000, 4, false));
  EXPECT_FALSE(first.LockRegion(1000, 4, false));

  EXPECT_EQ(ErrorCodeOf([&] { first.DeleteFile(); }), ARCA_OSEACCES);
  // Both objects must be closed before the file can be renamed or deleted; the attempt just above,
  // with both open, was refused.
  first.CloseFile();
  second.CloseFile();
  first.RenameFile(Folder / "u.dat");
  EXPECT_EQ(first.FileName(), Folder / "u.dat");
  EXPECT_TRUE(first.Exists());
  // Renaming changes the name in the first object alone, so the second must be given the new one.
  second.SetFileName(Folder / "u.dat");
  second.OpenFile();
  second.CloseFile();
  first.DeleteFile();
  EXPECT_FALSE(first.Exists());
}

TEST_F(EngineFileTest, CopiesThroughFilesAndStreams) {
  const std::string data = std::string(100000, 'a') + "end";
  TEngineFile source(Engine());
  source.SetFileName(Folder / "source.dat");
  source.CreateFile();
  source.Write(data.data(), int32_t(data.size()));

  // The write left the source at its end, yet the copy takes the file from its start: the target
  // below gets the full 100,003 bytes.
  source.CopyToFile(Folder / "copy.bak", 6, nullptr, nullptr, 10);
  TEngineFile target(Engine());
  target.SetFileName(Folder / "target.dat");
  target.CreateFile();
  target.CopyFromFile(Folder / "copy.bak", nullptr, nullptr, 10);
  EXPECT_EQ(target.GetSize(), int64_t(data.size()));

  TEngineFile stream(Engine());
  stream.SetFileName(Folder / "stream.bak");
  stream.CreateFile();
  // Two copies go into one stream, the first raw and the second compressed. Both are later
  // addressed by the size of the original data, not by the room they take in the stream.
  source.CopyTo(stream, 0, nullptr, nullptr, 10);
  source.CopyTo(stream, 9, nullptr, nullptr, 10);
  stream.Seek(0, 0);
  stream.SkipFrom(stream, data.size());
  // The target already holds the same data from the earlier copy, so it is emptied first;
  // otherwise the comparison would pass even if CopyFrom did nothing.
  target.Seek(0, 0);
  target.Write(nullptr, 0);
  target.CopyFrom(stream, data.size(), nullptr, nullptr, 10);
  std::string back(data.size(), '\0');
  target.Seek(0, 0);
  target.Read(back.data(), int32_t(back.size()), false);
  EXPECT_EQ(back, data);

  EXPECT_EQ(ErrorCodeOf([&] { target.CopyFromFile(Folder / "none.bak", nullptr, nullptr, 10); }),
            ARCA_OSENOENT);
  // The error names the file being filled, not the missing backup.
  EXPECT_EQ(Engine().LastErrorTableName(), Folder / "target.dat");
  stream.CloseFile();
  EXPECT_EQ(ErrorCodeOf([&] { source.CopyTo(stream, 0, nullptr, nullptr, 10); }), ARCA_WRITEERR);
}

}  // namespace
}  // namespace arca
