// Writer processes killed (SIGKILL) at random moments of a stream of committed writes: single
// writes to shared tables and whole-database transactions over two tables. Each writer is forked
// by a fresh copy of the test binary (so that every fork is cheap) and reports every write before
// it starts and again once it is committed; after
// each kill the tables must verify clean and hold every committed write, and the one write under
// way must be there whole or not at all (in every table of its transaction). The same holds with
// the journal's syncs off, since a killed process leaves the system's cache to the files.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <poll.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "dbengine/components/engine_error.h"
#include "dbengine/storage/data_session.h"
#include "tests/dbengine/support/crash_test_tables.h"
#include "tests/dbengine/support/file_test_folder.h"
#include "tests/dbengine/support/peer_process.h"

namespace arca::test_support {
namespace {

using TModels = std::map<std::string, TCrashModel>;

const std::vector<std::string> kTables = {"alpha", "beta"};

// One write: 'a'ppend key Id, 'm'odify key Id into key NewId, 'd'elete key Id; rows CrashRow(key,
// Generation).
struct TWrite {
  char Kind = 'a';
  std::string Table;
  int32_t Id = 0;
  int32_t NewId = 0;
  int32_t Generation = 0;
};

void Apply(TModels& Models, const std::vector<TWrite>& Writes) {
  for (const TWrite& write : Writes) {
    TCrashModel& model = Models[write.Table];
    if (write.Kind != 'a') model.erase(write.Id);
    if (write.Kind == 'a') model[write.Id] = CrashRow(write.Id, write.Generation);
    if (write.Kind == 'm') model[write.NewId] = CrashRow(write.NewId, write.Generation);
  }
}

// "W a alpha 41 0 0;m beta 3 3 17" before a commit, "C" after it, "X <message>" for a failure.
std::string WritesLine(const std::vector<TWrite>& Writes) {
  std::string line = "W";
  for (const TWrite& write : Writes)
    line += std::string(" ") + write.Kind + " " + write.Table + " " + std::to_string(write.Id) +
            " " + std::to_string(write.NewId) + " " + std::to_string(write.Generation) + ";";
  return line;
}

std::vector<TWrite> ParseWrites(const std::string& Line) {
  std::vector<TWrite> writes;
  std::istringstream words(Line.substr(1));
  TWrite write;
  while (words >> write.Kind >> write.Table >> write.Id >> write.NewId >> write.Generation) {
    writes.push_back(write);
    char separator = 0;
    words >> separator;  // ';'
  }
  return writes;
}

void WriteLine(int Fd, const std::string& Text) {
  const std::string line = Text + "\n";
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t put = write(Fd, line.data() + done, line.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    done += static_cast<size_t>(put);
  }
}

// The writer: random writes on Models (the committed state) until it is killed.
[[noreturn]] void RunWriter(const std::string& Folder, TModels Models, uint32_t Seed, bool Sync,
                            int Fd) {
  std::mt19937 random(Seed);
  auto pick = [&random](int32_t Low, int32_t High) {
    return std::uniform_int_distribution<int32_t>(Low, High)(random);
  };
  try {
    TCrashEngine engine(Folder);
    engine.Session().SetJournalSync(Sync);
    for (int step = 0; step < 400; ++step) {
      TModels next = Models;
      std::vector<TWrite> writes;
      const bool transaction = pick(0, 2) == 0;
      for (int n = transaction ? pick(2, 4) : 1; n > 0; --n) {
        TWrite write;
        write.Table = kTables[static_cast<size_t>(pick(0, 1))];
        TCrashModel& model = next[write.Table];
        const int32_t fresh = model.empty() ? 1 : model.rbegin()->first + 1;
        // Appends until a table has a few records, then as many deletes as appends past 40, so
        // the tables stay small and each check cheap.
        const int kind = model.size() < 5                       ? 0
                         : model.size() > 40 && pick(0, 1) == 0 ? 9
                                                                : pick(0, 9);
        write.Generation = pick(0, 999);
        if (kind < 5) {
          write.Kind = 'a';
          write.Id = fresh;
        } else {
          auto it = model.begin();
          std::advance(it, pick(0, static_cast<int32_t>(model.size()) - 1));
          write.Id = it->first;
          write.Kind = kind < 9 ? 'm' : 'd';
          write.NewId = kind == 8 ? fresh : write.Id;
        }
        writes.push_back(write);
        Apply(next, {write});
      }
      WriteLine(Fd, WritesLine(writes));
      if (transaction) engine.Directory().StartTransaction(nullptr);
      for (const TWrite& write : writes) {
        if (write.Kind == 'a') engine.Append(write.Table, CrashRow(write.Id, write.Generation));
        if (write.Kind == 'm')
          engine.Modify(write.Table, write.Id, CrashRow(write.NewId, write.Generation));
        if (write.Kind == 'd') engine.Delete(write.Table, write.Id);
      }
      if (transaction) engine.Directory().CommitTransaction(false, true);
      WriteLine(Fd, "C");
      Models = std::move(next);
    }
  } catch (const std::exception& e) {
    WriteLine(Fd, std::string("X ") + e.what());
    _exit(1);
  }
  _exit(0);
}

// "<table> <key> <generation>" for every row of the models.
std::string ModelsText(const TModels& Models) {
  std::string text;
  for (const auto& [table, model] : Models)
    for (const auto& [id, row] : model)
      text += " " + table + " " + std::to_string(id) + " " + std::to_string(row.Value - id * 1000);
  return text;
}

constexpr const char* kSpawnerVariable = "ARCA_KILL_SPAWNER";

// The spawner: a fresh copy of the test binary that forks the writers, so that each fork copies
// a small process. "spawn <output fd> <seed> <sync 0|1> <folder> <rows>" forks a writer that
// reports "P <pid>" and its writes on the output descriptor (inherited from the test), and
// answers "E" once the writer is gone.
TEST(ProcessKillSpawner, Serve) {
  if (!IsPeerProcess(kSpawnerVariable)) GTEST_SKIP() << "runs only as the spawner";
  ServePeerCommands([](const std::string& Line) {
    std::istringstream words(Line);
    std::string command;
    int fd = -1;
    uint32_t seed = 0;
    int sync = 1;
    std::string folder;
    words >> command >> fd >> seed >> sync >> folder;
    TModels models;
    for (const std::string& table : kTables) models[table];
    std::string table;
    int32_t id = 0;
    int32_t generation = 0;
    while (words >> table >> id >> generation) models[table][id] = CrashRow(id, generation);
    const pid_t writer = fork();
    if (writer == 0) {
      WriteLine(fd, "P " + std::to_string(getpid()));
      RunWriter(folder, models, seed, sync != 0, fd);
    }
    int status = 0;
    while (writer > 0 && waitpid(writer, &status, 0) < 0 && errno == EINTR) {
    }
    return std::string("E");
  });
}

class ProcessKillTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    // The writers' reports come on a pipe whose writing end the spawner inherits.
    // (moved far above the descriptors the spawner's start-up arranges).
    int reports[2];
    ASSERT_EQ(0, pipe2(reports, O_CLOEXEC | O_NONBLOCK));
    FReports[0] = reports[0];
    FReports[1] = fcntl(reports[1], F_DUPFD, 200);
    close(reports[1]);
    ASSERT_GE(FReports[1], 0);
    FSpawner = std::make_unique<TPeerProcess>("ProcessKillSpawner.Serve", kSpawnerVariable);
    close(FReports[1]);
    ASSERT_TRUE(FSpawner->Started());
  }
  void TearDown() override {
    FSpawner.reset();
    close(FReports[0]);
  }

  // The report lines that have arrived; waits for one when Wait and none is there. False when a
  // wait found nothing for a minute (a writer that hangs).
  bool ReadReports(std::vector<std::string>& Lines, bool Wait) {
    char buffer[4096];
    while (true) {
      const ssize_t got = read(FReports[0], buffer, sizeof(buffer));
      if (got > 0) {
        FPending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = FPending.find('\n')) != std::string::npos;
             FPending.erase(0, end + 1))
          Lines.push_back(FPending.substr(0, end));
        Wait = false;
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (!Wait) return true;
      pollfd ready{FReports[0], POLLIN, 0};
      if (poll(&ready, 1, 60000) == 0) return false;
    }
  }

  // Starts a writer, lets it commit a few writes and kills it at a random moment after them; the
  // writes it committed go into the models, the one under way into InFlight.
  void KillOneWriter(std::mt19937& Random, std::vector<TWrite>& InFlight) {
    const uint32_t seed = static_cast<uint32_t>(Random());
    ASSERT_TRUE(FSpawner->Send("spawn " + std::to_string(FReports[1]) + " " + std::to_string(seed) +
                               " " + (GetParam() ? "1 " : "0 ") + FFolder->Path() +
                               ModelsText(FModels)));
    // Few commits per writer keep each kill cheap; the delay lands the kill anywhere in a write.
    const int commits = std::uniform_int_distribution<int>(0, 2)(Random);
    const int delay = std::uniform_int_distribution<int>(0, 2000)(Random);
    std::vector<std::string> lines;
    pid_t writer = -1;
    int committed = 0;
    size_t seen = 0;
    bool failed = false;
    while (writer <= 0 || committed < commits) {
      if (!ReadReports(lines, true)) {
        ADD_FAILURE() << "the writer stopped reporting";
        failed = true;
        if (writer > 0) kill(writer, SIGKILL);
        break;
      }
      for (; seen < lines.size(); ++seen) {
        if (lines[seen][0] == 'P') writer = std::stoi(lines[seen].substr(2));
        if (lines[seen] == "C") ++committed;
        if (lines[seen][0] == 'X') failed = true;
      }
      if (failed) break;
    }
    if (!failed) {
      usleep(static_cast<useconds_t>(delay));
      kill(writer, SIGKILL);
    }
    // The spawner answers once the writer is gone; all its reports are in the pipe by then.
    EXPECT_EQ("E", FSpawner->Answer());
    ReadReports(lines, false);
    InFlight.clear();
    for (const std::string& line : lines) {
      if (line[0] == 'W') InFlight = ParseWrites(line);
      if (line == "C") {
        Apply(FModels, InFlight);
        InFlight.clear();
      }
      if (line[0] == 'X') ADD_FAILURE() << "the writer failed: " << line;
    }
  }

  // The tables verify clean and hold the committed state, or that state with the write under way
  // in every table it touches; the model takes what the tables hold.
  void CheckTables(const std::vector<TWrite>& InFlight) {
    TModels withInFlight = FModels;
    Apply(withInFlight, InFlight);
    TCrashEngine engine(FFolder->Path());
    TModels found;
    for (const std::string& table : kTables) {
      try {
        found[table] = engine.Read(table);
      } catch (const std::exception& e) {
        ADD_FAILURE() << table << " cannot be read: " << e.what();
      }
    }
    EXPECT_TRUE(found == FModels || found == withInFlight)
        << "a committed write is lost or a write is half there (rows: alpha "
        << found["alpha"].size() << " of " << FModels["alpha"].size() << ", beta "
        << found["beta"].size() << " of " << FModels["beta"].size()
        << "; under way: " << WritesLine(InFlight) << ")";
    for (const std::string& table : kTables) EXPECT_EQ("", engine.Verify(table));
    if (found == withInFlight) FModels = withInFlight;
  }

  int FReports[2] = {-1, -1};
  std::string FPending;
  std::unique_ptr<TPeerProcess> FSpawner;
  std::unique_ptr<TFileTestFolder> FFolder;
  TModels FModels;
};

TEST_P(ProcessKillTest, AKilledWriterLosesNoCommittedWriteAndLeavesNoneHalfDone) {
  // A thousand kills in all: two seeds for each setting of the journal's syncs, more where the
  // writes are cheaper.
  const int rounds = GetParam() ? 200 : 300;
  for (const uint32_t seed : {GetParam() ? 11u : 13u, GetParam() ? 17u : 19u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    FFolder = std::make_unique<TFileTestFolder>();
    FModels.clear();
    for (const std::string& table : kTables) FModels[table];
    {
      TCrashEngine engine(FFolder->Path());
      for (const std::string& table : kTables) engine.CreateTable(table);
    }
    std::mt19937 random(seed);
    for (int round = 0; round < rounds; ++round) {
      SCOPED_TRACE("kill " + std::to_string(round));
      std::vector<TWrite> inFlight;
      KillOneWriter(random, inFlight);
      CheckTables(inFlight);
      if (HasFailure()) return;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(JournalSync, ProcessKillTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "SyncsOn" : "SyncsOff";
                         });

}  // namespace
}  // namespace arca::test_support
