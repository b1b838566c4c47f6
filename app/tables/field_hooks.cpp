/*
 * Supplies display texts for fields and keeps dependent columns in step when a field changes. The
 * text handlers return their text through the reference and leave the row alone; the change
 * handlers put the row in edit state, set another field of it and leave posting to the caller.
 * TestoNumero does the number formatting and reads the separators at each call.
 */
#include "app/tables/field_hooks.h"

#include <cmath>
#include <cstdio>

#include "platform/data/dataset.h"
#include "platform/rtl/format_settings.h"

namespace tessaro {
namespace {

// The row of the field's table in edit state (an inserted row stays in insert state).
void EditRow(platform::TField* sender) {
  platform::TDataSet& dataSet = *sender->DataSet();
  if (dataSet.State() != platform::dsEdit && dataSet.State() != platform::dsInsert) dataSet.Edit();
}

bool HoldsInteger(const platform::TField* field, int32_t& value) {
  if (field->IsNull()) return false;
  try {
    const std::string text = field->AsString();
    size_t used = 0;
    value = std::stoi(text, &used);
    // Conversion stops at the first character that does not fit, so the whole text must have been
    // used: "12" passes, while "3,5" uses one character of three and fails. In that case value has
    // already been overwritten, so it counts only when the result is true.
    return used == text.size();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string TestoNumero(double value, int decimals) {
  const platform::TFormatSettings& format = platform::FormatSettings();
  decimals = std::max(decimals, 0);
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::fabs(value));
  const std::string digits = buffer;
  const size_t point = digits.find('.');
  const std::string whole = digits.substr(0, point);
  // The digits come from the absolute value, and the sign is added only when a non-zero digit is
  // left after rounding: -0.004 with two decimals shows no minus.
  std::string text = value < 0 && digits.find_first_not_of("0.") != std::string::npos ? "-" : "";
  for (size_t i = 0; i < whole.size(); ++i) {
    // A separator goes in wherever the digits still to come are a multiple of three: for 1234567
    // before the 2 and before the 5. The test on i keeps 123 from starting with one.
    if (i > 0 && (whole.size() - i) % 3 == 0) text += format.ThousandSeparator;
    text += whole[i];
  }
  if (point != std::string::npos) text += format.DecimalSeparator + digits.substr(point + 1);
  return text;
}

void TestoCampoNumerico(platform::TField* sender, std::string& text, bool displayText) {
  if (!displayText) {
    text = sender->AsString();
    return;
  }
  const double value = sender->AsFloat();
  // Only an exact zero is blank; 0.001 in a field of size 2 still shows a zero with two decimals.
  text = value == 0 ? "" : TestoNumero(value, sender->Size());
}

void TestoCampoMemo(platform::TField* sender, std::string& text, bool) {
  text = sender->AsString();
}

void TestoTipoTabella(platform::TField* sender, std::string& text, bool) {
  if (sender->IsNull() || sender->AsString().empty()) {
    text.clear();
    return;
  }
  const int32_t value = sender->AsInteger();
  // The numbering is shifted by one: 2 gives "TABELLA 1", 3 gives "TABELLA 2".
  text = value < 2 ? "Dati personali" : "TABELLA " + std::to_string(value - 1);
}

void CalcolaValutazioneRischio(platform::TField* sender) {
  EditRow(sender);
  platform::TDataSet& dataSet = *sender->DataSet();
  int32_t probability = 0, damage = 0;
  // When either factor is null or not an integer, the old valuation stays in the row.
  if (HoldsInteger(dataSet.FieldByName("PROBABILITARISCHIO"), probability) &&
      HoldsInteger(dataSet.FieldByName("ENTITADANNORISCHIO"), damage))
    dataSet.FieldByName("VALUTAZIONERISCHIO")->SetAsInteger(probability * damage);
}

void CambioNaturaDati(platform::TField* sender) {
  // Null and other values leave before EditRow, so they do not put the row in edit state.
  if (sender->IsNull() || sender->AsInteger() != 1) return;
  EditRow(sender);
  sender->DataSet()->FieldByName("TIPOTABELLA")->SetAsString("1");
}

}  // namespace tessaro
