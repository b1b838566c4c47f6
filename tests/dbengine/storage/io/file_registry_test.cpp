/*
 * Drives the registry functions (open, create, close, rename, delete, list) against a live engine
 * and checks return codes, registry contents and the files themselves. The engine keeps two lists,
 * one for physical files and one for in-memory files, and the isMemory flag passed to a call picks
 * the list. An open or create yields a positive handle plus a shared TBaseFile; each handle has to
 * be given back through CloseFile. The last close drops a physical object from its list, while an
 * in-memory object stays until it is deleted or the engine is deactivated. A long random run and a
 * threaded run test the same rules under load.
 */
#include "dbengine/storage/io/file_registry.h"
#include "dbengine/storage/os/os_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/errors/engine_error_codes.h"
#include "platform/rtl/string_list.h"
#include "tests/dbengine/support/engine_fixture.h"
#include "tests/dbengine/support/file_test_folder.h"

namespace arca {
namespace {

// Refusals come back as negated OS error codes, so one return value carries either a handle above
// zero or the reason for the failure.
constexpr int32_t kInUse = -static_cast<int32_t>(ARCA_OSEACCES);
constexpr int32_t kNotFound = -static_cast<int32_t>(ARCA_OSENOENT);

// The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
// before the function returns. An existing file is cut to nothing first.
void WriteDiskFile(const std::string& name, const std::string& contents) {
  std::ofstream(name, std::ios::binary) << contents;
}

// A file that cannot be opened also gives an empty string, so an empty result alone does not show
// that the file exists.
std::string ReadDiskFile(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Asks the file system directly, bypassing the registry, so a test can tell what is on disk from
// what is registered.
bool DiskFileExists(const std::string& name) {
  struct stat status;
  return stat(name.c_str(), &status) == 0;
}

class FileRegistryTest : public test_support::ArcaEngineTest {
 protected:
  // The base set-up runs first. A fatal failure here makes GoogleTest skip the test body, so no
  // test runs with an unusable folder.
  void SetUp() override {
    ArcaEngineTest::SetUp();
    ASSERT_TRUE(FFolder.Valid());
  }

  // Opens shared, for reading and writing.
  int32_t Open(const std::string& name, bool isMemory, TBaseFile*& file, bool exclusive = false) {
    // OpenFile reads and writes these flags. They start as false to request writing, and their
    // results are dropped, so tests about the read-only state call OpenFile directly.
    bool markedReadOnly = false;
    bool readOnly = false;
    return OpenFile(Engine(), name, isMemory, file, markedReadOnly, readOnly, exclusive, false,
                    false);
  }

  // Counts registered objects, not handles: two openers of one physical file still add up to 1.
  int32_t Registered(bool isMemory) { return Engine().FileList(isMemory).Count(); }

  TFileTestFolder FFolder;
};

TEST_F(FileRegistryTest, OneObjectPerPhysicalFileUntilItsLastClose) {
  const std::string name = FFolder / "Table.dat";
  WriteDiskFile(name, "data");
  TBaseFile* first = nullptr;
  TBaseFile* second = nullptr;
  const int32_t handle1 = Open(name, false, first);
  // Blanks around the name and another letter case name the same file.
  const int32_t handle2 = Open("  " + FFolder.Path() + "/TABLE.DAT ", false, second);
  ASSERT_GT(handle1, 0);
  ASSERT_GT(handle2, 0);
  // Each opener gets a handle of its own although both share one object, so the use count is 2
  // while the list holds a single entry.
  EXPECT_NE(handle1, handle2);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->UseCount(), 2);
  EXPECT_EQ(Registered(false), 1);

  // The first close lowers the use count from 2 to 1 and must leave the entry in place; the second
  // takes it to 0 and removes it.
  EXPECT_EQ(CloseFile(Engine(), first, false, handle1), 0);
  EXPECT_EQ(Registered(false), 1);
  EXPECT_EQ(CloseFile(Engine(), first, false, handle2), 0);
  EXPECT_EQ(Registered(false), 0);
  int32_t index = -1;
  EXPECT_FALSE(FindFile(Engine(), name, false, index));
  // The object is gone; a close naming it is refused without touching it.
  EXPECT_EQ(CloseFile(Engine(), first, false, handle2), kNotFound);
  EXPECT_TRUE(DiskFileExists(name));
}

TEST_F(FileRegistryTest, ExclusiveOpensRefuseOtherOpenersInTheProcess) {
  const std::string name = FFolder / "t.dat";
  WriteDiskFile(name, "x");
  TBaseFile* file = nullptr;
  TBaseFile* other = nullptr;
  const int32_t shared = Open(name, false, file);
  ASSERT_GT(shared, 0);
  // An exclusive open fails while anyone holds the file. The refusal must not count as a use, or
  // the single close below would no longer release the object.
  EXPECT_EQ(Open(name, false, other, true), kInUse);
  EXPECT_EQ(file->UseCount(), 1);
  ASSERT_EQ(CloseFile(Engine(), file, false, shared), 0);

  const int32_t exclusive = Open(name, false, file, true);
  ASSERT_GT(exclusive, 0);
  // Once the file is held exclusively, a shared request is turned down just like an exclusive one.
  EXPECT_EQ(Open(name, false, other), kInUse);
  EXPECT_EQ(Open(name, false, other, true), kInUse);
  ASSERT_EQ(CloseFile(Engine(), file, false, exclusive), 0);
  // Exclusivity ends with the handle that held it, so a shared open works again after the close.
  const int32_t again = Open(name, false, file);
  EXPECT_GT(again, 0);
  EXPECT_EQ(CloseFile(Engine(), file, false, again), 0);
}

TEST_F(FileRegistryTest, CreateRefusesAnOpenNameAndReplacesAClosedOne) {
  const std::string name = FFolder / "t.dat";
  WriteDiskFile(name, "old contents");
  TBaseFile* open = nullptr;
  const int32_t handle = Open(name, false, open);
  ASSERT_GT(handle, 0);
  TBaseFile* created = nullptr;
  EXPECT_EQ(CreateFile(Engine(), name, false, created, false, false), kInUse);
  // Even though the create is refused, the out-parameter points at the object already open. A
  // caller must therefore judge success by the return value, not by a non-null pointer.
  EXPECT_EQ(created, open);
  ASSERT_EQ(CloseFile(Engine(), open, false, handle), 0);

  const int32_t fresh = CreateFile(Engine(), name, false, created, false, false);
  ASSERT_GT(fresh, 0);
  // Creating gives an exclusive hold without being asked for one, which is why the shared open
  // below is refused until the creator closes.
  EXPECT_TRUE(created->Exclusive());
  EXPECT_EQ(created->FileSize(), 0);
  TBaseFile* other = nullptr;
  EXPECT_EQ(Open(name, false, other), kInUse);
  EXPECT_EQ(CloseFile(Engine(), created, false, fresh), 0);
  EXPECT_EQ(ReadDiskFile(name), "");
}

TEST_F(FileRegistryTest, TemporaryFileIsDeletedAtItsLastClose) {
  const std::string name = FFolder / "scratch.tmp";
  TBaseFile* file = nullptr;
  // The true in fifth place makes the file disappear at its last close. Files created with false
  // there stay after closing.
  const int32_t handle = CreateFile(Engine(), name, false, file, true, false);
  ASSERT_GT(handle, 0);
  EXPECT_TRUE(DiskFileExists(name));
  EXPECT_EQ(CloseFile(Engine(), file, false, handle), 0);
  EXPECT_FALSE(DiskFileExists(name));
  EXPECT_EQ(Registered(false), 0);
}

TEST_F(FileRegistryTest, MissingPhysicalFileIsNotRegistered) {
  TBaseFile* file = nullptr;
  EXPECT_EQ(Open(FFolder / "none.dat", false, file), kNotFound);
  // A failed open of a missing file leaves the pointer null and adds no list entry, so there is
  // nothing to close afterwards.
  EXPECT_EQ(file, nullptr);
  EXPECT_EQ(Registered(false), 0);
}

TEST_F(FileRegistryTest, ReadOnlyStateIsSettledByTheFirstOpenOnly) {
  const std::string name = FFolder / "t.dat";
  WriteDiskFile(name, "abc");
  TBaseFile* file = nullptr;
  // Starts as true so that the false checked after the call proves OpenFile wrote the flag itself.
  bool marked = true;
  bool readOnly = false;
  const int32_t writer =
      OpenFile(Engine(), name, false, file, marked, readOnly, false, false, false);
  ASSERT_GT(writer, 0);
  EXPECT_FALSE(marked);
  EXPECT_FALSE(readOnly);
  // A second opener that asks for reading only is told so, but the shared object stays writable.
  readOnly = true;
  const int32_t reader =
      OpenFile(Engine(), name, false, file, marked, readOnly, false, false, false);
  ASSERT_GT(reader, 0);
  EXPECT_TRUE(readOnly);
  EXPECT_FALSE(file->ReadOnly());
  // Position 3 is the end of "abc", so the one-byte write below appends and the file becomes
  // "abcd".
  ASSERT_EQ(file->Seek(writer, 3, 0), 3);
  EXPECT_EQ(file->Write(writer, "d", 1), 1);
  EXPECT_EQ(CloseFile(Engine(), file, false, reader), 0);
  EXPECT_EQ(CloseFile(Engine(), file, false, writer), 0);

  // A file marked read-only opens for reading, and stays so for a later opener asking to write.
  ASSERT_EQ(chmod(name.c_str(), 0444), 0);
  readOnly = false;
  const int32_t first =
      OpenFile(Engine(), name, false, file, marked, readOnly, false, false, false);
  ASSERT_GT(first, 0);
  EXPECT_TRUE(marked);
  EXPECT_TRUE(readOnly);
  // Both flags are put back to false so that the true values checked below must come from the
  // second open and not be left over from the first.
  readOnly = false;
  marked = false;
  const int32_t second =
      OpenFile(Engine(), name, false, file, marked, readOnly, false, false, false);
  ASSERT_GT(second, 0);
  EXPECT_TRUE(marked);
  EXPECT_TRUE(readOnly);
  // A write on a read-only object reports -1, unlike the registry functions, which return a
  // negated error code.
  EXPECT_EQ(file->Write(second, "x", 1), -1);
  EXPECT_EQ(CloseFile(Engine(), file, false, second), 0);
  EXPECT_EQ(CloseFile(Engine(), file, false, first), 0);
  // Only the earlier append reached the disk; the "x" refused above left no trace.
  EXPECT_EQ(ReadDiskFile(name), "abcd");
}

TEST_F(FileRegistryTest, InMemoryFileKeepsItsContentsUntilDeleted) {
  const std::string name = "/memory/Clients.dat";
  TBaseFile* file = nullptr;
  // Opening does not create: an in-memory name has to be made with CreateFile before it can be
  // opened.
  EXPECT_EQ(Open(name, true, file), kNotFound);
  int32_t handle = CreateFile(Engine(), name, true, file, false, false);
  ASSERT_GT(handle, 0);
  ASSERT_EQ(file->Write(handle, "kept", 4), 4);
  ASSERT_EQ(CloseFile(Engine(), file, true, handle), 0);
  // Unlike a physical file, the object outlives its last handle, because it is the only place
  // where the contents are kept. The entry stays with a use count of 0.
  EXPECT_EQ(Registered(true), 1);
  EXPECT_EQ(file->UseCount(), 0);
  EXPECT_TRUE(FileExists(Engine(), "/MEMORY/clients.DAT", true, false));
  // A close of an object without open handles is refused.
  EXPECT_EQ(CloseFile(Engine(), file, true, handle), kNotFound);

  TBaseFile* again = nullptr;
  handle = Open("/memory/clients.dat", true, again);
  ASSERT_GT(handle, 0);
  // Reopening under another letter case finds the same object, and the new handle reads from the
  // start, so the four bytes written earlier come back.
  EXPECT_EQ(again, file);
  char got[4] = {};
  ASSERT_EQ(again->Read(handle, got, 4), 4);
  EXPECT_EQ(std::string(got, 4), "kept");
  // Deletion is refused as long as a handle is open; after the close below the same call succeeds.
  EXPECT_EQ(DeleteFile(Engine(), name, true), kInUse);
  ASSERT_EQ(CloseFile(Engine(), again, true, handle), 0);

  EXPECT_EQ(DeleteFile(Engine(), name, true), 0);
  EXPECT_FALSE(FileExists(Engine(), name, true, false));
  EXPECT_EQ(Open(name, true, file), kNotFound);
  EXPECT_EQ(DeleteFile(Engine(), name, true), kNotFound);
}

TEST_F(FileRegistryTest, ResetEmptiesBothRegistries) {
  TBaseFile* memory = nullptr;
  const int32_t memoryHandle = CreateFile(Engine(), "/memory/a.dat", true, memory, false, false);
  ASSERT_GT(memoryHandle, 0);
  ASSERT_EQ(CloseFile(Engine(), memory, true, memoryHandle), 0);
  const std::string name = FFolder / "t.dat";
  WriteDiskFile(name, "x");
  TBaseFile* physical = nullptr;
  // This handle is left open on purpose, so that deactivating the engine has to deal with a file
  // in use.
  ASSERT_GT(Open(name, false, physical), 0);

  // Deactivation empties both lists, whether an object is closed, like the in-memory one, or still
  // open, like the physical one.
  Instance().SetActive(false);
  EXPECT_EQ(Registered(true), 0);
  EXPECT_EQ(Registered(false), 0);
  Instance().SetActive(true);
  // Activating again starts with an empty in-memory list; the contents went away with the objects.
  EXPECT_FALSE(FileExists(Engine(), "/memory/a.dat", true, false));
  // The physical file was closed with its object, so nothing holds it any more.
  const int32_t exclusive = Open(name, false, physical, true);
  ASSERT_GT(exclusive, 0);
  EXPECT_EQ(CloseFile(Engine(), physical, false, exclusive), 0);
}

TEST_F(FileRegistryTest, RenameMovesTheObjectAndNeverReplaces) {
  TBaseFile* a = nullptr;
  TBaseFile* b = nullptr;
  int32_t handle = CreateFile(Engine(), "/memory/a.dat", true, a, false, false);
  ASSERT_EQ(CloseFile(Engine(), a, true, handle), 0);
  handle = CreateFile(Engine(), "/memory/b.dat", true, b, false, false);
  ASSERT_EQ(b->Write(handle, "b", 1), 1);
  ASSERT_EQ(CloseFile(Engine(), b, true, handle), 0);

  // Here the code means that the target name is taken, not that a file is open: both objects are
  // closed, and "B.DAT" matches b despite the letter case. The refused object keeps its old name.
  EXPECT_EQ(RenameFile(Engine(), "/memory/a.dat", true, "/memory/B.DAT"), kInUse);
  EXPECT_EQ(a->FileName(), "/memory/a.dat");
  EXPECT_EQ(RenameFile(Engine(), "/memory/none.dat", true, "/memory/c.dat"), kNotFound);
  // b moves behind a's place in the order: the list stays sorted and both are found.
  EXPECT_EQ(RenameFile(Engine(), "/memory/b.dat", true, "/memory/0.dat"), 0);
  int32_t index = -1;
  ASSERT_TRUE(FindFile(Engine(), "/memory/0.dat", true, index));
  // "0" sorts before "a", so the renamed object has to move to index 0 and push a to index 1. If
  // it kept its old slot, the list would be out of order.
  EXPECT_EQ(index, 0);
  EXPECT_EQ(Engine().FileList(true).Items(index), b);
  EXPECT_FALSE(FileExists(Engine(), "/memory/b.dat", true, false));
  ASSERT_TRUE(FindFile(Engine(), "/memory/a.dat", true, index));
  EXPECT_EQ(index, 1);

  // An open object cannot be renamed.
  handle = Open("/memory/a.dat", true, a);
  EXPECT_EQ(RenameFile(Engine(), "/memory/a.dat", true, "/memory/z.dat"), kInUse);
  ASSERT_EQ(CloseFile(Engine(), a, true, handle), 0);

  // Files on disk: renamed through the system, an existing target is left alone.
  const std::string from = FFolder / "from.dat";
  const std::string to = FFolder / "to.dat";
  WriteDiskFile(from, "from");
  WriteDiskFile(to, "to");
  // Neither file is registered here, so the refusal comes from what is on disk. "TO.dat" collides
  // with "to.dat" because the letter case is ignored.
  EXPECT_EQ(RenameFile(Engine(), from, false, FFolder / "TO.dat"), kInUse);
  EXPECT_EQ(ReadDiskFile(to), "to");
  EXPECT_EQ(ReadDiskFile(from), "from");
  // The target has to be removed first, since a rename does not replace an existing file.
  ASSERT_EQ(std::remove(to.c_str()), 0);
  EXPECT_EQ(RenameFile(Engine(), from, false, to), 0);
  EXPECT_EQ(ReadDiskFile(to), "from");
  EXPECT_FALSE(DiskFileExists(from));
  EXPECT_EQ(RenameFile(Engine(), from, false, FFolder / "x.dat"), kNotFound);
}

TEST_F(FileRegistryTest, DeletePhysicalFiles) {
  const std::string name = FFolder / "t.dat";
  WriteDiskFile(name, "x");
  TBaseFile* file = nullptr;
  const int32_t handle = Open(name, false, file);
  EXPECT_EQ(DeleteFile(Engine(), name, false), kInUse);
  EXPECT_TRUE(DiskFileExists(name));
  ASSERT_EQ(CloseFile(Engine(), file, false, handle), 0);
  // "T.DAT" removes the file stored as "t.dat": the name is matched without regard to case on disk
  // too, not just in the registry.
  EXPECT_EQ(DeleteFile(Engine(), FFolder / "T.DAT", false), 0);
  EXPECT_FALSE(DiskFileExists(name));
  EXPECT_FALSE(FileExists(Engine(), name, false, false));
  EXPECT_EQ(DeleteFile(Engine(), name, false), kNotFound);
}

TEST_F(FileRegistryTest, TempFileNamesCountUpPastExistingFiles) {
  for (const bool isMemory : {false, true}) {
    SCOPED_TRACE(isMemory);
    const std::string folder = isMemory ? std::string("/memory") : FFolder.Path();
    std::vector<std::string> names;
    for (int i = 0; i < 3; ++i) {
      // The blanks around the folder must not end up in the name. Each name is used to create a
      // file before the next is requested, as the counter moves on only past names that exist.
      names.push_back(GetTempFileName(Engine(), " " + folder + " ", ".tmp", isMemory, false));
      TBaseFile* file = nullptr;
      const int32_t handle = CreateFile(Engine(), names.back(), isMemory, file, false, false);
      ASSERT_GT(handle, 0);
      ASSERT_EQ(CloseFile(Engine(), file, isMemory, handle), 0);
    }
    // Cuts off the five characters of "0.tmp", leaving the folder and the thread number. For a
    // thread id of 4711, "/memory/47110.tmp" becomes "/memory/4711".
    const std::string prefix = names[0].substr(0, names[0].size() - 5);
    EXPECT_EQ(prefix.substr(0, folder.size() + 1), folder + "/");
    const std::string digits = prefix.substr(folder.size() + 1);
    // The absolute value keeps a minus sign out of the file name.
    EXPECT_EQ(digits, std::to_string(std::llabs(static_cast<long long>(OSGetThreadID()))));
    EXPECT_EQ(names[0], prefix + "0.tmp");
    EXPECT_EQ(names[1], prefix + "1.tmp");
    EXPECT_EQ(names[2], prefix + "2.tmp");
  }
}

TEST_F(FileRegistryTest, FileNamesOfTheInMemoryRegistry) {
  for (const char* name :
       {"/memory/Orders.dat", "/memory/clients.dat", "/memory/clients.idx", "/other/x.dat"}) {
    TBaseFile* file = nullptr;
    const int32_t handle = CreateFile(Engine(), name, true, file, false, false);
    ASSERT_EQ(CloseFile(Engine(), file, true, handle), 0);
  }
  struct Case {
    bool includePath;
    bool includeExtensions;
    std::vector<std::string> expected;
  };
  // The mask leaves out "clients.idx" by its extension and "/other/x.dat" by its folder. The order
  // ignores case: by plain byte values "Orders" would come before "clients".
  const Case cases[] = {
      {false, false, {"clients", "Orders"}},
      {false, true, {"clients.dat", "Orders.dat"}},
      {true, false, {"/memory/clients", "/memory/Orders"}},
      {true, true, {"/memory/clients.dat", "/memory/Orders.dat"}},
  };
  for (const Case& c : cases) {
    platform::TStringList list;
    // The stale entry must be gone from the result, which shows that GetFileNames replaces the
    // list's contents instead of adding to them.
    list.Add("stale");
    GetFileNames(Engine(), true, "/MEMORY/*.DAT", c.includePath, c.includeExtensions, list);
    std::vector<std::string> got;
    for (int32_t i = 0; i < list.Count(); ++i) got.push_back(list.Strings(i));
    EXPECT_EQ(got, c.expected) << c.includePath << c.includeExtensions;
  }
}

TEST_F(FileRegistryTest, FileNamesOnDisk) {
  WriteDiskFile(FFolder / "b.dat", "");
  WriteDiskFile(FFolder / "A.DAT", "");
  WriteDiskFile(FFolder / "c.idx", "");
  platform::TStringList list;
  GetFileNames(Engine(), false, FFolder / "*.dat", true, false, list);
  ASSERT_EQ(list.Count(), 2);
  // The path flag is true in this call, yet disk names come back without their folder, unlike
  // those of the in-memory registry.
  EXPECT_EQ(list.Strings(0), "A");
  EXPECT_EQ(list.Strings(1), "b");
  GetFileNames(Engine(), false, FFolder / "*.dat", false, true, list);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Strings(0), "A.DAT");
}

// Random operations on the in-memory registry against a model keyed by the upper-cased name.
TEST_F(FileRegistryTest, InMemoryRegistryFollowsAModel) {
  struct OpenHandle {
    TBaseFile* file;
    std::string key;
    int32_t handle;
  };
  std::map<std::string, std::string> model;  // key -> contents
  // An entry means something only while its key has open handles. It goes stale after the last
  // close and is rewritten by the next create or first open.
  std::map<std::string, bool> exclusive;     // key -> held exclusively while in use
  std::vector<OpenHandle> open;
  // Counts the model's open handles for a key; above zero, the registry must treat the file as in
  // use.
  auto openCount = [&](const std::string& key) {
    return std::count_if(open.begin(), open.end(),
                         [&](const OpenHandle& entry) { return entry.key == key; });
  };
  // "citt\xE0" (Windows-1252) and "citta" differ only in an accent: two names.
  const std::vector<std::string> stems = {"a",  "b",  "ab",  "b2",      "citta",
                                          "zz", "_x", "a b", "citt\xE0"};
  // The fixed seed makes each run repeat the same steps, so a failure can be reproduced.
  std::mt19937 random(20240611);
  // Returns a spelling with random letter case and sometimes outer blanks, and sets key to the
  // plain upper-cased form. For example " /mEm/Ab2 " cannot arise, but " /mEm/aB " gives the key
  // "/MEM/AB". The cast to unsigned char is needed because toupper is undefined for negative
  // values such as a signed '\xE0'.
  auto pickName = [&](std::string& key) {
    std::string name = "/mem/" + stems[random() % stems.size()];
    key = name;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (char& c : name)
      if (random() % 2) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (random() % 4 == 0) name = " " + name + " ";
    return name;
  };

  for (int step = 0; step < 4000; ++step) {
    std::string key;
    const std::string name = pickName(key);
    const bool known = model.count(key) > 0;
    const bool inUse = openCount(key) > 0;
    TBaseFile* file = nullptr;
    switch (random() % 6) {
      case 0: {  // create and write
        const int32_t handle = CreateFile(Engine(), name, true, file, false, false);
        if (inUse) {
          ASSERT_EQ(handle, kInUse);
          break;
        }
        ASSERT_GT(handle, 0);
        // The step number makes the contents differ from one create to the next, so a later read
        // would expose data left from an older file.
        const std::string contents = name + std::to_string(step);
        ASSERT_EQ(file->Write(handle, contents.data(), int32_t(contents.size())),
                  int32_t(contents.size()));
        model[key] = contents;
        exclusive[key] = true;
        open.push_back({file, key, handle});
        break;
      }
      case 1: {  // open, now and then exclusively, and read
        const bool alone = random() % 4 == 0;
        const int32_t handle = Open(name, true, file, alone);
        if (!known) {
          ASSERT_EQ(handle, kNotFound);
          break;
        }
        // A missing file has been ruled out above. An open file then refuses the request if either
        // side wants it alone: the newcomer or the present holder.
        if (inUse && (alone || exclusive[key])) {
          ASSERT_EQ(handle, kInUse);
          break;
        }
        ASSERT_GT(handle, 0);
        // Only the first opener settles the mode; later ones get this far just when both sides are
        // shared.
        if (!inUse) exclusive[key] = alone;
        std::string got(model[key].size(), '\0');
        ASSERT_EQ(file->Read(handle, got.data(), int32_t(got.size())), int32_t(got.size()));
        ASSERT_EQ(got, model[key]);
        open.push_back({file, key, handle});
        break;
      }
      case 2: {  // close one open handle
        if (open.empty()) break;
        const size_t which = random() % open.size();
        ASSERT_EQ(CloseFile(Engine(), open[which].file, true, open[which].handle), 0);
        open.erase(open.begin() + which);
        break;
      }
      case 3: {  // rename
        std::string newKey;
        const std::string newName = pickName(newKey);
        const int32_t result = RenameFile(Engine(), name, true, newName);
        // A taken target is tested before a missing source, so an unknown source with a known
        // target gives kInUse, not kNotFound. Renaming a file to its own name in another letter
        // case counts as a taken target too.
        if (model.count(newKey) > 0 || inUse) {
          ASSERT_EQ(result, kInUse);
        } else if (!known) {
          ASSERT_EQ(result, kNotFound);
        } else {
          ASSERT_EQ(result, 0);
          // Only the contents move to the new key. The exclusive flag can stay behind, because a
          // file that gets renamed has no open handles.
          model[newKey] = model[key];
          model.erase(key);
        }
        break;
      }
      case 4: {  // delete
        const int32_t result = DeleteFile(Engine(), name, true);
        if (!known) {
          ASSERT_EQ(result, kNotFound);
        } else if (inUse) {
          ASSERT_EQ(result, kInUse);
        } else {
          ASSERT_EQ(result, 0);
          model.erase(key);
        }
        break;
      }
      case 5:
        ASSERT_EQ(FileExists(Engine(), name, true, false), known);
        break;
    }
    // The list holds exactly the model's names, strictly in CompareFileNames order.
    TFileList& list = Engine().FileList(true);
    // Checked after each step, so a damaged list is noticed at the operation that caused it. The
    // strict comparison below also rules out duplicate names.
    ASSERT_EQ(list.Count(), int32_t(model.size()));
    for (int32_t i = 1; i < list.Count(); ++i)
      ASSERT_LT(CompareFileNames(list.Items(i - 1)->FileName(), list.Items(i)->FileName()), 0);
  }
}

TEST_F(FileRegistryTest, ConcurrentOpenersShareOneObject) {
  const std::string name = FFolder / "shared.dat";
  WriteDiskFile(name, "x");
  TBaseFile* held = nullptr;
  // This handle stays open for the whole run, so the shared object cannot be dropped between two
  // openers and each open of that name must return the same pointer.
  const int32_t holder = Open(name, false, held);
  ASSERT_GT(holder, 0);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop changes t while threads start. The
    // rest is captured by reference, which holds because the threads are joined before these
    // variables go away.
    threads.emplace_back([&, t] {
      const std::string own = FFolder / ("own" + std::to_string(t) + ".dat");
      WriteDiskFile(own, "y");
      for (int i = 0; i < 200; ++i) {
        TBaseFile* file = nullptr;
        bool marked = false;
        bool readOnly = false;
        // Odd rounds open the shared file and even ones the thread's own, giving 100 of each per
        // thread. The own file is registered and dropped each time, so the list changes while
        // others search it.
        const int32_t handle = OpenFile(Engine(), i % 2 ? name : own, false, file, marked, readOnly,
                                        false, false, false);
        if (handle <= 0 || (i % 2 && file != held)) ++failures;
        if (handle > 0 && CloseFile(Engine(), file, false, handle) != 0) ++failures;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);
  // Back to the holder's single use: a lost or doubled count among the 800 shared opens would show
  // here.
  EXPECT_EQ(held->UseCount(), 1);
  EXPECT_EQ(Registered(false), 1);
  EXPECT_EQ(CloseFile(Engine(), held, false, holder), 0);
  EXPECT_EQ(Registered(false), 0);
}

}  // namespace
}  // namespace arca
