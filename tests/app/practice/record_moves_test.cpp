// Moving rows of ordered tables within their parent.
#include "app/practice/record_moves.h"

#include "tests/app/practice/practice_fixture.h"

namespace tessaro {
namespace {

class RecordMovesTest : public PracticeFormTest {
 protected:
  // Courses under two parents: 10 (A, B, C) and 20 (D); ORDINE 1, 2, 3 and 1.
  arca::TArcaTable& Corsi() {
    // Every call opens a new practice, so the rows start in the same order whatever an earlier
    // case moved.
    TPraticaForm& form = NuovaPratica();
    arca::TArcaTable& table = *form.ArcaTableFORMAZIONE;
    int ordine = 0;
    for (const auto& [parent, name] :
         std::vector<std::pair<int, const char*>>{{10, "A"}, {10, "B"}, {10, "C"}, {20, "D"}}) {
      table.Append();
      table.FieldByName("PADRE")->SetAsInteger(parent);
      // The counter advances only for parent 10, giving A, B and C the values 1, 2 and 3; D starts
      // again at 1 below parent 20.
      table.FieldByName("ORDINE")->SetAsInteger(parent == 20 ? 1 : ++ordine);
      table.FieldByName("DESCRIZIONE")->SetAsString(name);
      table.Post();
    }
    return table;
  }
};

TEST_F(RecordMovesTest, SwapsWithTheNeighbourOfTheSameParentOnly) {
  struct TCase {
    const char* Current;
    bool Up;
    std::vector<std::string> Order;
  };
  // Only the first two cases change anything. C moving down has D right after it in the table, but
  // D belongs to parent 20, so the order stays A, B, C, D.
  const TCase cases[] = {
      {"B", true, {"B", "A", "C", "D"}},   // up
      {"B", false, {"A", "C", "B", "D"}},  // down
      {"A", true, {"A", "B", "C", "D"}},   // first of the table
      {"C", false, {"A", "B", "C", "D"}},  // last of its parent
      {"D", true, {"A", "B", "C", "D"}},   // first of its parent
      {"D", false, {"A", "B", "C", "D"}},  // last of the table
  };
  for (const TCase& c : cases) {
    arca::TArcaTable& table = Corsi();
    ASSERT_TRUE(table.Locate("DESCRIZIONE", platform::TVariant(c.Current), 0));
    SpostaRecord(table, c.Up);
    // The moved row must stay current, so that a user can press the command again and carry the
    // same row further.
    EXPECT_EQ(table.FieldByName("DESCRIZIONE")->AsString(), c.Current) << c.Current;
    EXPECT_EQ(Colonna(table, "DESCRIZIONE"), c.Order) << c.Current << (c.Up ? " up" : " down");
    // Destroys the window, so that the next case builds its own practice.
    Form.reset();
  }
}

TEST_F(RecordMovesTest, PlacesMoveWithoutAParentAndTablesWithoutOrderStay) {
  TPraticaForm& form = NuovaPratica();
  arca::TArcaTable& places = *form.ArcaTableLUOGHI;
  for (const char* name : {"Sede", "Magazzino"}) {
    places.Append();
    places.FieldByName("DESCRIZIONE")->SetAsString(name);
    places.Post();
    places.Edit();
    // Takes the key as the order, which needs the row posted first. Keys that grow with each
    // append put Sede before Magazzino.
    places.FieldByName("ORDINE")->SetAsInteger(places.FieldByName("IDUNICO")->AsInteger());
    places.Post();
  }
  // Magazzino, the last row, becomes current; moving it up must swap it with Sede although places
  // have no parent field to compare.
  places.Last();
  SpostaRecord(places, true);
  EXPECT_EQ(places.FieldByName("DESCRIZIONE")->AsString(), "Magazzino");
  EXPECT_EQ(Colonna(places, "DESCRIZIONE"), (std::vector<std::string>{"Magazzino", "Sede"}));

  form.ArcaTableSOGGETTI->Append();
  form.ArcaTableSOGGETTI->Post();
  SpostaRecord(*form.ArcaTableSOGGETTI, false);  // no ORDINE: nothing
  EXPECT_EQ(form.ArcaTableSOGGETTI->RecordCount(), 1);
}

}  // namespace
}  // namespace tessaro
