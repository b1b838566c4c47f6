// Two datasets in two processes edit the same table: the second edit gets the record-locked
// error, and no update is lost.
#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "dbengine/components/engine_error.h"
#include "platform/data/field.h"
#include "tests/dbengine/components/components_fixture.h"
#include "tests/dbengine/support/peer_process.h"

namespace arca {
namespace {

using test_support::ComponentsTest;
using test_support::TBoundTable;
using test_support::TPeerProcess;

constexpr const char* kPeerTest = "DataSetProcessPeer.Serve";
constexpr const char* kPeerVariable = "ARCA_DATASET_PEER";

// The peer: "open <folder>" opens table "people", "edit <name>" edits its first record (holding
// the lock), "post", "cancel", "delete" deletes its first record, "patience <retries> <wait>"
// sets the record-lock retries and wait; answers "ok" or "E<code>".
class TDataSetPeer {
 public:
  std::string Serve(const std::string& Line) {
    std::istringstream words(Line);
    std::string command;
    words >> command;
    try {
      if (command == "open") {
        DefaultSession()->SetLockRetryCount(1);
        DefaultSession()->SetLockWaitTime(0);
        FTable = std::make_unique<TBoundTable>();
        FTable->SetDatabaseName(test_support::RestOfLine(words));
        FTable->TableName = "people";
        FTable->Open();
      } else if (command == "edit") {
        FTable->First();
        FTable->Edit();
        FTable->FieldByName("NAME")->SetAsString(test_support::RestOfLine(words));
      } else if (command == "post") {
        FTable->Post();
      } else if (command == "cancel") {
        FTable->Cancel();
      } else if (command == "delete") {
        FTable->First();
        FTable->Delete();
      } else if (command == "patience") {
        int32_t retries = 0;
        int32_t wait = 0;
        words >> retries >> wait;
        DefaultSession()->SetLockRetryCount(static_cast<uint8_t>(retries));
        DefaultSession()->SetLockWaitTime(static_cast<uint16_t>(wait));
      } else {
        return "unknown";
      }
    } catch (const EArcaEngineError& e) {
      return "E" + std::to_string(e.ErrorCode());
    }
    return "ok";
  }

 private:
  std::unique_ptr<TBoundTable> FTable;
};

TEST(DataSetProcessPeer, Serve) {
  if (!test_support::IsPeerProcess(kPeerVariable)) GTEST_SKIP() << "runs only as the peer process";
  InitializeEngineInstance();
  {
    TDataSetPeer peer;
    test_support::ServePeerCommands([&](const std::string& line) { return peer.Serve(line); });
  }
  FinalizeEngineInstance();
}

class DataSetProcessTest : public ComponentsTest {
 protected:
  // The people table with Rossi as record 1, open.
  auto OpenPeople() {
    CreateTable("people",
                {test_support::MakeField(1, "ID", dtInteger),
                 test_support::MakeField(2, "NAME", dtString, 0, 20)},
                {1});
    auto table = OpenTable("people");
    table->Append();
    table->FieldByName("ID")->SetAsInteger(1);
    table->FieldByName("NAME")->SetAsString("Rossi");
    table->Post();
    return table;
  }
};

TEST_F(DataSetProcessTest, TheSecondEditorGetsTheRecordLockedErrorNotALostUpdate) {
  DefaultSession()->SetLockRetryCount(1);
  DefaultSession()->SetLockWaitTime(0);
  DefaultSession()->SetStrictChangeDetection(true);
  auto table = OpenPeople();

  TPeerProcess peer(kPeerTest, kPeerVariable);
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Ask("open " + Folder()), "ok");
  ASSERT_EQ(peer.Ask("edit Verdi"), "ok");
  table->First();
  try {
    table->Edit();
    FAIL() << "both processes edit the record";
  } catch (const EArcaEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), ARCA_RECLOCKFAILED);
  }
  EXPECT_EQ(peer.Ask("post"), "ok");
  // The peer's update stands, and this process edits it next.
  table->Refresh();
  table->First();
  EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Verdi");
  table->Edit();
  EXPECT_EQ(peer.Ask("edit Neri"), "E" + std::to_string(ARCA_RECLOCKFAILED));
  table->FieldByName("NAME")->SetAsString("Bianchi");
  table->Post();
}

// A delete in the other process meets the record this process edits: it waits for the record
// without the table's write region, so this process posts its edit meanwhile, and the delete then
// finds the record changed instead of running out of retries while it kept the poster out.
TEST_F(DataSetProcessTest, AWriteWaitingForARecordLetsItsHolderPostFirst) {
  auto table = OpenPeople();

  TPeerProcess peer(kPeerTest, kPeerVariable);
  ASSERT_TRUE(peer.Started());
  ASSERT_EQ(peer.Ask("open " + Folder()), "ok");
  ASSERT_EQ(peer.Ask("patience 255 20"), "ok");
  table->First();
  table->Edit();
  table->FieldByName("NAME")->SetAsString("Bianchi");
  ASSERT_TRUE(peer.Send("delete"));
  // Most often the peer is waiting for the record by now; the post needs the write region.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  table->Post();
  const std::string answer = peer.Answer();
  EXPECT_NE(answer, "E" + std::to_string(ARCA_RECLOCKFAILED));
  table->Refresh();
  table->First();
  if (answer == "ok") {
    EXPECT_TRUE(table->Eof()) << "the delete came after the post";
  } else {
    EXPECT_EQ(answer, "E" + std::to_string(ARCA_KEYORRECDELETED));
    EXPECT_EQ(table->FieldByName("NAME")->AsString(), "Bianchi");
  }
}

}  // namespace
}  // namespace arca
