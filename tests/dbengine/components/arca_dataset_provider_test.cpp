/*
 * Checks the PS methods, through which a provider asks a dataset for its table name, keys, order,
 * indexes and parameters, hands it record updates and runs transactions. A table answers from its
 * index definitions and turns parameters into a range on its key. A query answers from the text of
 * its SQL, so those cases run on a closed query, and only an ORDER BY with a column number needs
 * it open.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/components/arca_query.h"
#include "dbengine/components/arca_table.h"
#include "dbengine/components/arca_update_object.h"
#include "dbengine/components/engine_error.h"
#include "platform/data/database_error.h"
#include "platform/data/field.h"
#include "platform/data/index_defs.h"
#include "tests/dbengine/components/items_table_fixture.h"

namespace arca {
namespace {

using namespace platform;

// A minimal update object: the tests only link it to datasets, so one fixed statement serves for
// each update kind.
class TFixedUpdateObject : public TArcaDataSetUpdateObject {
 public:
  TFixedUpdateObject() : TArcaDataSetUpdateObject(nullptr) {}
  std::string GetSQL(TUpdateKind) const override { return "UPDATE ITEMS SET NOME = :NOME"; }
};

class ProviderTest : public test_support::ItemsTableTest {
 protected:
  void AddIndexes(TArcaTable& Table) override {
    // BYNAME allows duplicates and UNAME does not, so a request for unique indexes has to leave
    // one of the two out.
    Table.IndexDefs().Add("BYNAME", "NOME", 0);
    Table.IndexDefs().Add("UNAME", "NOME;ID", ixUnique);
  }
  // The key fields of each definition (the primary index reads back without a name).
  static std::vector<std::string> Keys(const TIndexDefs& Defs) {
    std::vector<std::string> keys;
    for (int32_t i = 0; i < Defs.Count(); ++i) keys.push_back(Defs.Items(i)->Fields());
    return keys;
  }
};

TEST_F(ProviderTest, ADatasetAndItsUpdateObjectPointAtEachOther) {
  auto other = Table();
  auto object = std::make_unique<TFixedUpdateObject>();
  Items->SetUpdateObject(object.get());
  EXPECT_EQ(object->DataSet(), Items.get());
  // An object belongs to one dataset at a time, so the new owner's claim must clear the pointer in
  // Items.
  other->SetUpdateObject(object.get());
  EXPECT_EQ(Items->UpdateObject(), nullptr);
  EXPECT_EQ(object->DataSet(), other.get());
  // The dying object must detach itself, or the dataset would keep a pointer to freed memory.
  object.reset();
  EXPECT_EQ(other->UpdateObject(), nullptr);
}

TEST_F(ProviderTest, UpdatesGoToTheEventFirst) {
  EXPECT_TRUE(Items->PSIsSQLSupported());
  EXPECT_FALSE(Items->PSIsSQLBased());
  EXPECT_EQ(Items->PSGetQuoteChar(), "\"");
  // No handler is set yet, so the update is reported as not done.
  EXPECT_FALSE(Items->PSUpdateRecord(ukModify, *Items));
  std::vector<TUpdateKind> kinds;
  TUpdateAction answer = uaApplied;
  Items->OnUpdateRecord = [&](TDataSet& delta, TUpdateKind kind, TUpdateAction& action) {
    EXPECT_EQ(&delta, Items.get());
    EXPECT_EQ(action, uaFail);
    kinds.push_back(kind);
    // The answer is captured by reference, so the test changes the reply between calls: uaApplied
    // makes PSUpdateRecord return true, uaSkip false.
    action = answer;
  };
  EXPECT_TRUE(Items->PSUpdateRecord(ukInsert, *Items));
  answer = uaSkip;
  EXPECT_FALSE(Items->PSUpdateRecord(ukDelete, *Items));
  EXPECT_EQ(kinds, (std::vector<TUpdateKind>{ukInsert, ukDelete}));
}

TEST_F(ProviderTest, UpdateErrorsKeepTheEngineCodes) {
  try {
    // Raised through the engine to obtain a genuine engine exception with its code.
    GetDataEngine()->RaiseError(ARCA_KEYVIOL);
  } catch (const EArcaEngineError& e) {
    const EUpdateError first = TArcaDataSet::PSGetUpdateException(e, nullptr);
    EXPECT_EQ(first.ErrorCode, ARCA_KEYVIOL);
    EXPECT_EQ(first.PreviousError, 0);
    EXPECT_STREQ(first.what(), e.what());
    const EUpdateError second =
        TArcaDataSet::PSGetUpdateException(std::runtime_error("other"), &first);
    // A plain exception carries no engine code, so its own code is 0, while the error passed in
    // supplies PreviousError.
    EXPECT_EQ(second.ErrorCode, 0);
    EXPECT_EQ(second.PreviousError, ARCA_KEYVIOL);
  }
}

TEST_F(ProviderTest, TransactionsRunOnTheDatasetsDatabase) {
  EXPECT_FALSE(Items->PSInTransaction());
  Items->PSStartTransaction();
  EXPECT_TRUE(Items->PSInTransaction());
  Items->Append();
  Items->FieldByName("ID")->SetAsInteger(9);
  Items->Post();
  // False rolls back, so record 9 is gone and the count after the Refresh is three again.
  Items->PSEndTransaction(false);
  EXPECT_FALSE(Items->PSInTransaction());
  Items->Refresh();
  EXPECT_EQ(Items->RecordCount(), 3);
  // The transaction has already ended, and ending it once more is an error.
  EXPECT_THROW(Items->PSEndTransaction(true), EDatabaseError);
  // A dataset of a session that does not exist is in no transaction.
  auto stray = Table();
  stray->SetSessionName("nessuna");
  EXPECT_FALSE(stray->PSInTransaction());
}

TEST_F(ProviderTest, TableOrderKeysIndexesAndRanges) {
  // With no index name set, the order is that of the primary key.
  EXPECT_EQ(Keys(*Items->PSGetDefaultOrder()), std::vector<std::string>{"ID"});
  Items->SetIndexName("BYNAME");
  EXPECT_EQ(Keys(*Items->PSGetDefaultOrder()), std::vector<std::string>{"NOME"});
  Items->SetIndexName({});
  // The option selects the primary index and UNAME; with 0 below, BYNAME is included and the count
  // is three.
  EXPECT_EQ(Keys(*Items->PSGetIndexDefs(ixUnique)), (std::vector<std::string>{"ID", "NOME;ID"}));
  EXPECT_EQ(Items->PSGetIndexDefs(0)->Count(), 3);
  EXPECT_EQ(Items->PSGetKeyFields(), "ID");
  EXPECT_EQ(Items->PSGetTableName(), "ITEMS");

  TParams params;
  params.CreateParam(ftInteger, "ID")->SetValue(TVariant(int32_t(2)));
  // The parameter named after the key field becomes a range, here only the record with ID 2.
  Items->PSSetParams(&params);
  EXPECT_TRUE(Items->Ranged());
  EXPECT_EQ(Items->RecordCount(), 1);
  EXPECT_EQ(Items->FieldByName("NOME")->AsString(), "item2");
  // A null list takes the range off again.
  Items->PSSetParams(nullptr);
  EXPECT_EQ(Items->RecordCount(), 3);

  Items->Close();
  // An empty text must leave the table name as it is.
  Items->PSSetCommandText({});
  EXPECT_EQ(Items->TableName(), "ITEMS");
  Items->PSSetCommandText("ALTRA");
  EXPECT_EQ(Items->TableName(), "ALTRA");
}

TEST_F(ProviderTest, QueryParametersCommandTextAndTableName) {
  TArcaQuery query;
  query.SetDatabaseName(Folder());
  // The quoted name contains a space, so the table name must be read up to the closing quote and
  // returned without the quotes.
  query.PSSetCommandText("SELECT * FROM \"Clienti 2\" WHERE ID = :ID AND NOME = :NOME");
  EXPECT_EQ(query.PSGetTableName(), "Clienti 2");
  TParams params;
  params.CreateParam(ftInteger, "ID")->SetValue(TVariant(int32_t(4)));
  // The statement has no ALTRO, so this value must be ignored, while NOME gets no value and stays
  // null.
  params.CreateParam(ftString, "ALTRO")->SetValue(TVariant("x"));
  query.PSSetParams(&params);
  EXPECT_EQ(query.ParamByName("ID").AsInteger(), 4);
  // The copy lists the statement's own parameters in the order of the text: ID, then NOME.
  std::unique_ptr<TParams> copy = query.PSGetParams();
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_EQ(copy->Items(0)->Value().AsInteger(), 4);
  EXPECT_EQ(copy->Items(1)->Name(), "NOME");
  EXPECT_TRUE(copy->Items(1)->IsNull());
  // Keywords are recognised in lower case too, and the statement below adds a name in square
  // brackets.
  query.PSSetCommandText("insert into righe (a) values (1)");
  EXPECT_EQ(query.PSGetTableName(), "righe");
  query.PSSetCommandText("UPDATE [Le Righe] SET a = 1");
  EXPECT_EQ(query.PSGetTableName(), "Le Righe");
}

// Fields, descending fields and options of the order the ORDER BY gives, "" for none.
std::string OrderOf(TArcaQuery& Query) {
  std::unique_ptr<TIndexDefs> order = Query.PSGetDefaultOrder();
  if (order == nullptr) return {};
  EXPECT_EQ(order->Count(), 1);
  // All sort columns share one index definition, so its options hold for the whole order and
  // DescFields tells which columns descend.
  const TIndexDef& index = *order->Items(0);
  return index.Fields() + "|" + index.DescFields() + "|" +
         ((index.Options() & ixDescending) != 0 ? "D" : "") +
         ((index.Options() & ixCaseInsensitive) != 0 ? "I" : "");
}

TEST_F(ProviderTest, TheQuerysDefaultOrderIsItsOrderBy) {
  TArcaQuery query;
  query.SetDatabaseName(Folder());
  // In the third case the alias and quotes are dropped and TOP 2 is left out. NOME alone descends,
  // so it is the only name in the second part, while DESC on one column and NOCASE on the other
  // are enough to set D and I.
  const std::pair<const char*, const char*> cases[] = {
      {"SELECT * FROM ITEMS", ""},
      {"SELECT ID, NOME FROM ITEMS ORDER BY NOME", "NOME||"},
      {"SELECT i.ID FROM ITEMS i ORDER BY i.NOME DESC, \"ID\" ASC NOCASE TOP 2", "NOME;ID|NOME|DI"},
      // Only the statement's own ORDER BY counts, not a sub-query's, a literal's or a comment's.
      {"SELECT ID FROM ITEMS WHERE ID IN (SELECT ID FROM ITEMS ORDER BY ID) AND NOME <> "
       "'ORDER BY NOME' -- ORDER BY NOME\n",
       ""},
      {"SELECT NOME FROM ITEMS ORDER BY 'x'", ""},
      // A column number names the result's field, once there are fields.
      {"SELECT NOME, ID FROM ITEMS ORDER BY 2 DESCENDING", ""},
  };
  for (const auto& [sql, expected] : cases) {
    query.SetSQL(sql);
    EXPECT_EQ(OrderOf(query), expected) << sql;
  }
  // The query still holds the last statement of the loop. Once it is open, column 2 resolves to
  // ID, so the order that was empty before becomes ID descending.
  query.Open();
  EXPECT_EQ(OrderOf(query), "ID|ID|D");
  query.Close();
}

}  // namespace
}  // namespace arca
