/*
 * Checks the functions that store a file as a copy, raw or compressed, and rebuild it. Level 0
 * stores the bytes as they are; a higher level writes a 16-byte marker, one level byte and then
 * chunks, each led by its length in four bytes. Copies to and from a handle start at its current
 * position and leave it behind the stored copy, so several can follow each other in one stream.
 * Copies by name go through the engine's file registry and its rules on shared use. Results are 0
 * or a negated engine error code, except that data which cannot be unpacked raises an error.
 */
#include "dbengine/storage/io/file_copy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/io/memory_file.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/file_test_folder.h"

namespace arca {
namespace {

// The copy functions return error codes negated. The cast comes before the minus so that the
// negation works on a signed number.
constexpr int32_t kReadError = -static_cast<int32_t>(ARCA_READERR);
constexpr int32_t kWriteError = -static_cast<int32_t>(ARCA_WRITEERR);
constexpr int32_t kCorrupt = -static_cast<int32_t>(ARCA_FILECORRUPT);
constexpr int32_t kInUse = -static_cast<int32_t>(ARCA_OSEACCES);
constexpr int32_t kNotFound = -static_cast<int32_t>(ARCA_OSENOENT);

// MD5 of "ARCA_COMP".
const std::string kMarker = "\xc6\x46\xa2\x36\x86\x48\x7d\x30\x54\xff\xef\x9e\xba\xf7\xe0\x0c";

// Compressible but not trivial bytes.
std::string SampleData(size_t size, unsigned seed = 7) {
  // The same size and seed give the same text, so a test can rebuild its data instead of keeping
  // it. Ten different characters are few enough to compress well, and their random order keeps the
  // result from shrinking to almost nothing.
  std::mt19937 random(seed);
  std::string data(size, '\0');
  for (char& c : data) c = "abcdefgh \n"[random() % 10];
  return data;
}

// A stand-alone in-memory file with one handle.
struct TScratch {
  // The file is owned by this object and is not entered in the registry, so its name serves for
  // progress reports alone. The position is back at 0 afterwards, because copies through a handle
  // start where it stands.
  explicit TScratch(TDataEngine& engine, const std::string& contents = std::string(),
                    const std::string& name = "scratch")
      : File(&engine) {
    File.SetFileName(name);
    Handle = File.CreateNew();
    // An empty write would set the end of the file instead of writing, so it is left out.
    if (!contents.empty()) File.Write(Handle, contents.data(), int32_t(contents.size()));
    File.Seek(Handle, 0, 0);
  }
  // Puts the position back after reading, so a look at the contents does not disturb a copy
  // sequence.
  std::string Contents() {
    const int64_t position = File.Seek(Handle, 0, 1);
    std::string all(size_t(File.FileSize()), '\0');
    File.Seek(Handle, 0, 0);
    File.Read(Handle, all.data(), int32_t(all.size()));
    File.Seek(Handle, position, 0);
    return all;
  }
  int64_t Position() { return File.Seek(Handle, 0, 1); }

  TMemoryFile File;
  int32_t Handle = 0;
};

std::string ReadDiskFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteDiskFile(const std::string& name, const std::string& contents) {
  std::ofstream(name, std::ios::binary) << contents;
}

struct TProgressLog {
  std::vector<uint16_t> Percents;
  std::string FileName;
};

// The cast is unchecked: the client pointer given along with this callback must be a TProgressLog.
bool LogProgress(void* clientData, const std::string& fileName, uint16_t percentDone) {
  auto* log = static_cast<TProgressLog*>(clientData);
  log->Percents.push_back(percentDone);
  log->FileName = fileName;
  return true;
}

class FileCopyTest : public test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
  }

  // The contents of a registered file, read through the registry.
  std::string RegisteredContents(const std::string& name, bool isMemory) {
    // A disk file can be read directly, while an in-memory one can be reached just through the
    // registry.
    if (!isMemory) return ReadDiskFile(name);
    TBaseFile* file = nullptr;
    bool marked = false;
    bool readOnly = true;
    const int32_t handle =
        OpenFile(Engine(), name, true, file, marked, readOnly, false, false, false);
    // The text returned here differs from any stored data the tests expect, so a missing file
    // fails the comparison.
    if (handle < 0) return "<not found>";
    std::string all(size_t(file->FileSize()), '\0');
    file->Read(handle, all.data(), int32_t(all.size()));
    // The handle has to go back, since deleting the file later and copying from it need it to be
    // unused.
    CloseFile(Engine(), file, true, handle);
    return all;
  }

  // Leaves the file registered under its name with no open handle, ready for CopyFromFile, which
  // needs sole use of it.
  void PutRegistered(const std::string& name, bool isMemory, const std::string& contents) {
    if (!isMemory) return WriteDiskFile(name, contents);
    TBaseFile* file = nullptr;
    const int32_t handle = CreateFile(Engine(), name, true, file, false, false);
    ASSERT_GT(handle, 0);
    ASSERT_EQ(file->Write(handle, contents.data(), int32_t(contents.size())),
              int32_t(contents.size()));
    ASSERT_EQ(CloseFile(Engine(), file, true, handle), 0);
  }

  TFileTestFolder FFolder;
};

TEST_F(FileCopyTest, FileCopiesRoundTrip) {
  for (const bool isMemory : {true, false}) {
    // Level 0 covers the raw form, 1 and 9 the two ends of compression. The sizes lie around
    // 65,536, the amount copied per chunk, so that an empty, a partial, a full and a just exceeded
    // chunk all occur.
    for (const uint8_t level : {0, 1, 9}) {
      for (const size_t size : {0, 1, 65535, 65536, 65537, 200003}) {
        SCOPED_TRACE(::testing::Message()
                     << "memory " << isMemory << " level " << int(level) << " size " << size);
        const std::string data = SampleData(size);
        TScratch source(Engine(), data);
        const std::string stored =
            isMemory ? std::string("/memory/copy.bak") : FFolder / "copy.bak";
        ASSERT_EQ(CopyToFile(Engine(), &source.File, source.Handle, isMemory, stored, level,
                             nullptr, nullptr, 0),
                  0);
        // The new file stays registered, without open handles.
        int32_t index = -1;
        // FindFile fills in the position in the list, which is used next to see that the copy
        // closed its own handle.
        ASSERT_TRUE(FindFile(Engine(), stored, isMemory, index));
        EXPECT_EQ(Engine().FileList(isMemory).Items(index)->UseCount(), 0);

        const std::string bytes = RegisteredContents(stored, isMemory);
        if (level == 0) {
          EXPECT_EQ(bytes, data);
        } else {
          // The 16-byte marker and the level byte make 17 bytes, which is also the whole copy of
          // an empty file.
          ASSERT_GE(bytes.size(), 17u);
          EXPECT_EQ(bytes.substr(0, 16), kMarker);
          EXPECT_EQ(uint8_t(bytes[16]), level);
          if (size == 0) {
            EXPECT_EQ(bytes.size(), 17u);
          }
          // Checked for larger data alone, because for a single byte the header by itself
          // outweighs any saving.
          if (size > 1000) {
            EXPECT_LT(bytes.size(), size);
          }
        }

        // The rebuilt file is exactly the original, whatever it held before.
        TScratch target(Engine(), std::string(size + 70000, 'Z'));
        // The target is 70,000 bytes too long and stands in the middle of old data. A correct
        // result therefore shows that the rebuild starts at 0 and cuts off the rest.
        ASSERT_GT(target.File.Seek(target.Handle, 12345, 0), 0);
        ASSERT_EQ(CopyFromFile(Engine(), &target.File, target.Handle, isMemory, stored, nullptr,
                               nullptr, 0),
                  0);
        EXPECT_TRUE(target.Contents() == data);
        // Frees the name for the next round, which stores another copy under it.
        ASSERT_EQ(DeleteFile(Engine(), stored, isMemory), 0);
      }
    }
  }
}

TEST_F(FileCopyTest, StoredCopiesFollowEachOtherInOneStream) {
  struct Entry {
    uint8_t level;
    size_t size;
  };
  // Raw and compressed copies alternate, two of them empty. The fourth is 5 raw bytes, fewer than
  // the marker, with a compressed copy right behind it, so the search for a marker must not take
  // bytes from the next entry.
  const Entry entries[] = {{0, 70000}, {6, 70000}, {6, 0}, {0, 5}, {3, 131072}, {0, 0}};
  for (const bool isMemory : {true, false}) {
    SCOPED_TRACE(isMemory);
    TBaseFile* backup = nullptr;
    const std::string backupName = isMemory ? std::string("/memory/b.bak") : FFolder / "b.bak";
    const int32_t handle = CreateFile(Engine(), backupName, isMemory, backup, false, false);
    ASSERT_GT(handle, 0);
    std::vector<std::string> datas;
    for (size_t i = 0; i < std::size(entries); ++i) {
      // The index is the seed, so the two entries of 70,000 bytes differ and cannot be mistaken
      // for each other.
      datas.push_back(SampleData(entries[i].size, unsigned(i)));
      TScratch source(Engine(), datas.back());
      ASSERT_EQ(CopyToHandle(Engine(), &source.File, source.Handle, backup, handle,
                             entries[i].level, nullptr, nullptr, 0),
                0);
    }
    // If the last entry used a byte too many or too few, these three letters would not be read
    // back whole.
    ASSERT_EQ(backup->Write(handle, "END", 3), 3);

    // Every other entry is skipped; each one read or skipped leaves the position at the next.
    ASSERT_EQ(backup->Seek(handle, 0, 0), 0);
    for (size_t i = 0; i < std::size(entries); ++i) {
      SCOPED_TRACE(i);
      if (i % 2 == 0) {
        // The size passed is that of the original data. A raw copy is skipped by that many bytes,
        // while in a compressed one the chunks are followed until they add up to it.
        ASSERT_EQ(SkipFromHandle(Engine(), backup, handle, int64_t(entries[i].size)), 0);
      } else {
        // The old text must disappear as well, even for the last entry, which is empty.
        TScratch target(Engine(), "left over");
        ASSERT_EQ(CopyFromHandle(Engine(), &target.File, target.Handle, backup, handle,
                                 int64_t(entries[i].size), nullptr, nullptr, 0),
                  0);
        EXPECT_TRUE(target.Contents() == datas[i]);
      }
      if (i == 0) {
        EXPECT_EQ(backup->Seek(handle, 0, 1), 70000);
      }
    }
    char tail[3] = {};
    ASSERT_EQ(backup->Read(handle, tail, 3), 3);
    EXPECT_EQ(std::string(tail, 3), "END");
    ASSERT_EQ(CloseFile(Engine(), backup, isMemory, handle), 0);
  }
}

// A compressed stored copy of 150,000 bytes: three chunks.
std::string CompressedCopy(TDataEngine& engine, const std::string& data) {
  TScratch source(engine, data);
  TScratch stored(engine);
  EXPECT_EQ(CopyToHandle(engine, &source.File, source.Handle, &stored.File, stored.Handle, 6,
                         nullptr, nullptr, 0),
            0);
  return stored.Contents();
}

// Goes from the highest byte to the lowest: 10 27 00 00 in hex gives 0, 0, 39 and then 39 * 256 +
// 16 = 10,000. The cast to an unsigned byte keeps values from 0x80 up from counting as negative.
int32_t ChunkLength(const std::string& stored, size_t offset) {
  int32_t length = 0;
  for (int i = 3; i >= 0; --i) length = length * 256 + uint8_t(stored[offset + i]);
  return length;
}

// Writes the lowest byte first. Going through an unsigned type makes the shifts well defined for
// negative lengths too: -5 becomes FB FF FF FF.
void SetChunkLength(std::string& stored, size_t offset, int32_t length) {
  for (int i = 0; i < 4; ++i) stored[offset + i] = char(uint32_t(length) >> (8 * i));
}

TEST_F(FileCopyTest, DamagedStoredCopiesAreErrors) {
  const std::string data = SampleData(150000);
  const std::string good = CompressedCopy(Engine(), data);
  // The first length stands at 17, behind marker and level, and its data at 21. Adding that length
  // gives the place of the second length field, and the third follows in the same way.
  const size_t second = 17 + 4 + size_t(ChunkLength(good, 17));
  const size_t third = second + 4 + size_t(ChunkLength(good, second));
  // Makes sure that exactly three chunks fill the copy; the damage below is placed by these
  // offsets.
  ASSERT_EQ(third + 4 + size_t(ChunkLength(good, third)), good.size());

  // Positive, so it cannot be confused with the 0 or negative results of the copy functions.
  constexpr int32_t kRaises = 1;  // decompression fails: ARCA_UNCOMPRESS is raised
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    int64_t totalBytes;
    int32_t fromHandle;  // CopyFromHandle and SkipFromHandle
    int32_t fromFile;    // CopyFromFile, which reads to the end of the file
  };
  // The two results differ where the size asked matters: CopyFromFile takes no size, so asking for
  // 150,001 or 149,999 bytes affects just the copies through a handle. With 149,999 asked, the
  // last chunk brings the total to 150,000 and is refused.
  const Case cases[] = {
      {"intact", [](std::string&) {}, 150000, 0, 0},
      {"chunk longer than the buffer",
       [&](std::string& s) { SetChunkLength(s, second, kCopyChunkBufferSize + 1); }, 150000,
       kCorrupt, kCorrupt},
      {"negative chunk length", [&](std::string& s) { SetChunkLength(s, second, -5); }, 150000,
       kCorrupt, 0},
      {"cut inside a chunk", [&](std::string& s) { s.resize(second + 10); }, 150000, kReadError,
       kReadError},
      {"cut inside a length", [&](std::string& s) { s.resize(second + 2); }, 150000, kReadError,
       kReadError},
      {"cut after the marker", [](std::string& s) { s.resize(16); }, 150000, kReadError,
       kReadError},
      {"bad deflate data",
       [](std::string& s) {
         // Changes two bytes inside the compressed data of the first chunk, which begins at 21.
         // The lengths stay intact, so the damage shows only when the chunk is unpacked.
         s[17 + 4 + 2] ^= 0x55;
         s[17 + 4 + 3] ^= 0x55;
       },
       150000, kRaises, kRaises},
      {"fewer bytes than asked", [](std::string&) {}, 150001, kReadError, 0},
      {"a chunk beyond the size asked", [](std::string&) {}, 149999, kCorrupt, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string stored = good;
    c.damage(stored);
    // Turns a raised error into a plain result, so that returned and raised failures can stand in
    // one table.
    auto run = [&](const std::function<int32_t()>& copy) {
      try {
        return copy();
      } catch (const EArcaEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), ARCA_UNCOMPRESS);
        return kRaises;
      }
    };
    TScratch from(Engine(), stored);
    TScratch to(Engine());
    EXPECT_EQ(run([&] {
                return CopyFromHandle(Engine(), &to.File, to.Handle, &from.File, from.Handle,
                                      c.totalBytes, nullptr, nullptr, 0);
              }),
              c.fromHandle);
    // After a failure the target may hold part of the data, so its contents are compared for
    // successful copies alone.
    if (c.fromHandle == 0) {
      EXPECT_TRUE(to.Contents() == data.substr(0, size_t(c.totalBytes)));
    }
    // The copy moved the position, so the stream is rewound. Skipping must end in the same result
    // as copying, including the raised error, which means that skipping unpacks the chunks as
    // well.
    from.File.Seek(from.Handle, 0, 0);
    EXPECT_EQ(run([&] { return SkipFromHandle(Engine(), &from.File, from.Handle, c.totalBytes); }),
              c.fromHandle);

    PutRegistered("/memory/damaged.bak", true, stored);
    EXPECT_EQ(run([&] {
                return CopyFromFile(Engine(), &to.File, to.Handle, true, "/memory/damaged.bak",
                                    nullptr, nullptr, 0);
              }),
              c.fromFile);
    // Whatever happened, the copy gave its handle back.
    int32_t index = -1;
    ASSERT_TRUE(FindFile(Engine(), "/memory/damaged.bak", true, index));
    EXPECT_EQ(Engine().FileList(true).Items(index)->UseCount(), 0);
  }

  // A raw stored copy that ends before the size asked.
  TScratch raw(Engine(), data);
  TScratch to(Engine());
  // A raw copy has no length of its own, so the shortage is noticed when the data ends after
  // 150,000 bytes.
  EXPECT_EQ(CopyFromHandle(Engine(), &to.File, to.Handle, &raw.File, raw.Handle, 150001, nullptr,
                           nullptr, 0),
            kReadError);
}

// An in-memory file whose writes come short once it would grow past its limit, as on a full disk.
class TFullDiskFile : public TMemoryFile {
 public:
  TFullDiskFile(TDataEngine* engine, int64_t limit) : TMemoryFile(engine), FLimit(limit) {}
  // Cuts the count to the room left between the position and the limit: with a limit of 1000, a
  // write of 65,536 bytes at 0 stores 1000 and returns 1000.
  int32_t Write(int32_t handle, const void* buffer, int32_t count) override {
    const int64_t room = std::max<int64_t>(0, FLimit - Seek(handle, 0, 1));
    if (count > room) count = int32_t(room);
    // With no room left the base class must not be called, since a count of 0 would set the end of
    // the file there. An empty write with room left is passed on and keeps that meaning.
    return count == 0 && room == 0 ? 0 : TMemoryFile::Write(handle, buffer, count);
  }

 private:
  int64_t FLimit;
};

// Tests both directions, raw and compressed. Storing fails in the first chunk because of the limit
// of 1000. Rebuilding fails in the third, as 150,000 lies between two and three chunks of 65,536,
// so a short write is also noticed after good ones.
TEST_F(FileCopyTest, ShortWritesFail) {
  const std::string data = SampleData(200000);
  for (const uint8_t level : {0, 6}) {
    SCOPED_TRACE(int(level));
    TScratch source(Engine(), data);
    TFullDiskFile full(&Engine(), 1000);
    const int32_t handle = full.CreateNew();
    EXPECT_EQ(CopyToHandle(Engine(), &source.File, source.Handle, &full, handle, level, nullptr,
                           nullptr, 0),
              kWriteError);

    const std::string stored = level == 0 ? data : CompressedCopy(Engine(), data);
    TScratch from(Engine(), stored);
    TFullDiskFile target(&Engine(), 150000);
    const int32_t targetHandle = target.CreateNew();
    EXPECT_EQ(CopyFromHandle(Engine(), &target, targetHandle, &from.File, from.Handle, 200000,
                             nullptr, nullptr, 0),
              kWriteError);
  }
}

TEST_F(FileCopyTest, CopyToAFullDiskFails) {
  const std::string data = SampleData(300000);
  const std::string name = FFolder / "full.bak";
  // The limit set below applies to a whole process and could not be raised again without special
  // rights, so a child process takes it on.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file-size limit stands in for a full disk: writes past 100,000 bytes fail.
    signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are equal. As the signal is ignored, a write beyond them returns short
    // or with an error instead of ending the process.
    rlimit limit{100000, 100000};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
    TScratch source(Engine(), data);
    const int32_t result =
        CopyToFile(Engine(), &source.File, source.Handle, false, name, 0, nullptr, nullptr, 0);
    // _exit leaves without running the test framework's cleanup a second time in the child. Status
    // 0 means the expected error came back, 1 another result, and 2 that the limit could not be
    // set.
    _exit(result == kWriteError ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The part written before the failure stays on disk, filled right up to the limit.
  EXPECT_EQ(ReadDiskFile(name).size(), 100000u);
}

TEST_F(FileCopyTest, ProgressReportsInSteps) {
  TProgressLog log;
  TScratch source(Engine(), SampleData(10 * 65536), "source.dat");
  TScratch stored(Engine(), std::string(), "stored.bak");
  ASSERT_EQ(CopyToHandle(Engine(), &source.File, source.Handle, &stored.File, stored.Handle, 0,
                         &log, LogProgress, 25),
            0);
  // Ten chunks advance by 10 percent each, and a report needs at least 25 more than the last one:
  // 10 and 20 are passed over, 30, 60 and 90 are reported, and the end adds 100.
  EXPECT_EQ(log.Percents, (std::vector<uint16_t>{0, 30, 60, 90, 100}));
  EXPECT_EQ(log.FileName, "source.dat");

  // Reading back: the rebuilt file's name, every step with ProgressPercent 0.
  log = TProgressLog();
  TScratch compressed(Engine(), CompressedCopy(Engine(), SampleData(3 * 65536)), "stored.bak");
  TScratch target(Engine(), std::string(), "target.dat");
  ASSERT_EQ(CopyFromHandle(Engine(), &target.File, target.Handle, &compressed.File,
                           compressed.Handle, 3 * 65536, &log, LogProgress, 0),
            0);
  // With a step of 0 each chunk reports: one of three is 33 percent, two are 66, both rounded
  // down. The last chunk gives 100 and the end gives it once more.
  EXPECT_EQ(log.Percents, (std::vector<uint16_t>{0, 33, 66, 100, 100}));
  EXPECT_EQ(log.FileName, "target.dat");

  // A whole-file copy counts the stored bytes against the file's size.
  log = TProgressLog();
  PutRegistered("/memory/p.bak", true, compressed.Contents());
  ASSERT_EQ(CopyFromFile(Engine(), &target.File, target.Handle, true, "/memory/p.bak", &log,
                         LogProgress, 0),
            0);
  // The start, three chunks and the end make five reports. Those in between depend on how well
  // each chunk was compressed, so just their order is checked.
  ASSERT_EQ(log.Percents.size(), 5u);
  EXPECT_EQ(log.Percents.front(), 0);
  EXPECT_TRUE(std::is_sorted(log.Percents.begin(), log.Percents.end()));
  EXPECT_EQ(log.Percents[3], 100);
  EXPECT_EQ(log.Percents[4], 100);

  // Empty files report the start and the end only.
  for (const uint8_t level : {0, 6}) {
    log = TProgressLog();
    TScratch empty(Engine());
    TScratch out(Engine());
    ASSERT_EQ(CopyToHandle(Engine(), &empty.File, empty.Handle, &out.File, out.Handle, level, &log,
                           LogProgress, 1),
              0);
    EXPECT_EQ(log.Percents, (std::vector<uint16_t>{0, 100}));
    log = TProgressLog();
    // Storing left the stream at its end, so it is rewound before the copy is read back. The
    // emptied source now serves as the target.
    out.File.Seek(out.Handle, 0, 0);
    ASSERT_EQ(CopyFromHandle(Engine(), &empty.File, empty.Handle, &out.File, out.Handle, 0, &log,
                             LogProgress, 1),
              0);
    EXPECT_EQ(log.Percents, (std::vector<uint16_t>{0, 100}));
  }
}

TEST_F(FileCopyTest, CopiesGoThroughTheRegistryRules) {
  TScratch source(Engine(), "abc");
  TBaseFile* open = nullptr;
  // This handle stays open through the next two copies, so the name counts as in use.
  const int32_t handle = CreateFile(Engine(), "/memory/t.dat", true, open, false, false);
  ASSERT_GT(handle, 0);
  // The target name is in use: nothing is copied over it.
  EXPECT_EQ(CopyToFile(Engine(), &source.File, source.Handle, true, "/memory/t.dat", 0, nullptr,
                       nullptr, 0),
            kInUse);
  // The source must be had for sole use.
  TScratch target(Engine());
  EXPECT_EQ(CopyFromFile(Engine(), &target.File, target.Handle, true, "/memory/t.dat", nullptr,
                         nullptr, 0),
            kInUse);
  ASSERT_EQ(CloseFile(Engine(), open, true, handle), 0);
  // With the handle closed, what is left to check is a name that does not exist, first in memory
  // and then on disk.
  EXPECT_EQ(CopyFromFile(Engine(), &target.File, target.Handle, true, "/memory/none.dat", nullptr,
                         nullptr, 0),
            kNotFound);
  EXPECT_EQ(CopyFromFile(Engine(), &target.File, target.Handle, false, FFolder / "none.dat",
                         nullptr, nullptr, 0),
            kNotFound);
}

}  // namespace
}  // namespace arca
