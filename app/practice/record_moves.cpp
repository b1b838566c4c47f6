/*
 * Moves the current row one place by swapping its ORDINE with the adjacent row's, provided both
 * have the same PADRE where that field exists.
 */
#include "app/practice/record_moves.h"

#include "platform/data/field.h"

namespace tessaro {

void SpostaRecord(arca::TArcaTable& table, bool up) {
  platform::TField* order = table.FindField("ORDINE");
  if (order == nullptr || table.IsEmpty()) return;
  platform::TField* parentField = table.FindField("PADRE");
  const int32_t parent = parentField != nullptr ? parentField->AsInteger() : -1;
  const int32_t ordine = order->AsInteger();
  const int32_t id = table.FieldByName("IDUNICO")->AsInteger();
  if (up)
    table.Prior();
  else
    table.Next();
  const bool edge = up ? table.Bof() : table.Eof();
  const bool otherParent = parentField != nullptr && parentField->AsInteger() != parent;
  int32_t neighbour = -1;
  if (!edge && !otherParent) {
    neighbour = order->AsInteger();
    table.Edit();
    order->SetAsInteger(ordine);
    table.Post();
  }
  // Returns to the moved row: going up from ORDINE 3 past 2, the neighbour now holds 3 too, so
  // IDUNICO tells them apart, and the row found gets 2. Without a swap, neighbour stays -1 and
  // only the position is restored.
  platform::TVariantArray key;
  if (parentField != nullptr) key.push_back(platform::TVariant(parent));
  key.push_back(platform::TVariant(ordine));
  key.push_back(platform::TVariant(id));
  if (table.FindKey(key) && neighbour >= 0) {
    table.Edit();
    order->SetAsInteger(neighbour);
    table.Post();
  }
}

}  // namespace tessaro
