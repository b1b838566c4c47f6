/*
 * Tests the objects that connect datasets to editors, connections and parameters. A TFieldDataLink
 * watches one field through a TDataSource, a connection fires its events around the connect and
 * disconnect steps and keeps a client list, and TParams infers types from values and finds entries
 * by name. Small subclasses record the calls that reach them.
 */
#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "platform/data/custom_connection.h"
#include "platform/data/data_link.h"
#include "platform/data/db_session.h"
#include "platform/data/params.h"

namespace platform {
namespace {

TEST(FieldDataLink, AnEditorFollowsItsFieldAndWritesBackOnPost) {
  auto dataSet = MakePeople(2);
  TDataSource source(nullptr);
  TFieldDataLink link;
  std::string shown;
  std::string typed;
  link.OnDataChange = [&] { shown = link.Field() ? link.Field()->AsString() : ""; };
  link.OnUpdateData = [&] { link.Field()->SetAsString(typed); };
  link.SetFieldName("NAME");
  link.SetDataSource(&source);
  // Connecting the dataset last brings a first OnDataChange, so shown holds the current row before
  // any move.
  source.SetDataSet(dataSet.get());
  EXPECT_EQ(shown, "P1");
  dataSet->Next();
  EXPECT_EQ(shown, "P2");

  EXPECT_TRUE(link.Edit());
  EXPECT_TRUE(link.Editing());
  typed = "typed";
  // Marks the typed text as pending; Post then fetches it through OnUpdateData before the record
  // is stored.
  link.SetModified();
  dataSet->Post();
  EXPECT_EQ(dataSet->FieldByName("NAME")->AsString(), "typed");
  EXPECT_FALSE(link.Editing());

  // The dataset is back in browse mode, where the link may start an edit by itself only with
  // AutoEdit set.
  source.AutoEdit = false;
  EXPECT_FALSE(link.Edit());
  source.SetEnabled(false);
  EXPECT_FALSE(link.Active());
}

class TTestConnection : public TCustomConnection {
 public:
  using TCustomConnection::TCustomConnection;
  // Not owned; must be set before the connection opens, since both steps write through it.
  std::vector<std::string>* Log = nullptr;

 protected:
  void DoConnect() override {
    Log->push_back("connect");
    connected_ = true;
  }
  void DoDisconnect() override {
    Log->push_back("disconnect");
    connected_ = false;
  }
  bool GetConnected() const override { return connected_; }

 private:
  bool connected_ = false;
};

TEST(CustomConnection, EventsSurroundTheStepsAndClientsAreListed) {
  std::vector<std::string> log;
  TTestConnection connection(nullptr);
  connection.Log = &log;
  connection.BeforeConnect = [&](TObject*) { log.push_back("before connect"); };
  connection.AfterConnect = [&](TObject*) { log.push_back("after connect"); };
  connection.BeforeDisconnect = [&](TObject*) { log.push_back("before disconnect"); };
  connection.AfterDisconnect = [&](TObject*) { log.push_back("after disconnect"); };
  connection.Open();
  // A second Open on an open connection fires nothing, so the log holds one connect sequence.
  connection.Open();
  connection.Close();
  EXPECT_EQ(log, (std::vector<std::string>{"before connect", "connect", "after connect",
                                           "before disconnect", "disconnect", "after disconnect"}));
  auto dataSet = MakePeople(1);
  TStringList notADataSet;
  connection.RegisterClient(&notADataSet);
  connection.RegisterClient(dataSet.get());
  connection.RegisterClient(dataSet.get());
  // The dataset registered twice counts once; the string list is a client but not a dataset.
  EXPECT_EQ(connection.ClientCount(), 2);
  EXPECT_EQ(connection.DataSetCount(), 1);
  EXPECT_EQ(connection.DataSets(0), dataSet.get());
  connection.UnRegisterClient(dataSet.get());
  EXPECT_EQ(connection.DataSetCount(), 0);
}

TEST(Params, ValuesTypesAndLookups) {
  TParams params;
  TParam* id = params.CreateParam(ftUnknown, "Id");
  // A parameter made as ftUnknown takes its type from the value it is given.
  id->SetValue(TVariant(int32_t(5)));
  EXPECT_EQ(id->DataType(), ftInteger);
  EXPECT_TRUE(id->Bound());
  TParam* when = params.CreateParam(ftUnknown, "When");
  when->SetValue(TVariant::Date(45000));
  EXPECT_EQ(when->DataType(), ftDateTime);
  EXPECT_EQ(TParam::FieldTypeOf(TVariant::Currency(1)), ftBCD);
  EXPECT_EQ(TParam::FieldTypeOf(TVariant::ShortInt(1)), ftUnknown);
  EXPECT_EQ(params.ParamByName("ID"), id);
  EXPECT_EQ(params.FindParam("none"), nullptr);
  EXPECT_THROW(params.ParamByName("none"), EDatabaseError);
  // Names are separated by semicolons and paired with the array elements in order; a null element
  // makes its parameter null.
  params.SetParamValues("Id;When", TVariant(TVariantArray{TVariant(int32_t(6)), TVariant::Null()}));
  EXPECT_EQ(id->AsInteger(), 6);
  EXPECT_TRUE(when->IsNull());

  auto dataSet = MakePeople(1);
  TParam* name = params.AddParam();
  name->AssignField(*dataSet->FieldByName("NAME"));
  EXPECT_EQ(name->Name(), "NAME");
  EXPECT_EQ(name->DataType(), ftString);
  EXPECT_EQ(name->AsString(), "P1");
  TParams copy;
  copy.CreateParam(ftUnknown, "name");
  // Values are matched by name without regard to case, so name receives the value of NAME.
  copy.AssignValues(params);
  EXPECT_EQ(copy.ParamByName("NAME")->AsString(), "P1");
}

class TRecordingSession : public IDBSession {
 public:
  void AddPassword(const std::string& password) override { Passwords.push_back(password); }
  void RemovePassword(const std::string&) override {}
  void RemoveAllPasswords() override { Passwords.clear(); }
  std::vector<std::string> Passwords;
};

TEST(PasswordDialog, TheHookAddsPasswordsThroughTheSession) {
  TRecordingSession session;
  PasswordDialogHook() = [](IDBSession& s) {
    s.AddPassword("secret");
    return true;
  };
  EXPECT_TRUE(PasswordDialogHook()(session));
  EXPECT_EQ(session.Passwords, std::vector<std::string>{"secret"});
  // The hook outlives this test, so it is reset to keep the lambda from serving later ones.
  PasswordDialogHook() = nullptr;
}

}  // namespace
}  // namespace platform
