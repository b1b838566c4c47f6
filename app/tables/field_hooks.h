// Field event handlers that the windows bind to their tables' fields at run time: number and
// memo texts, the text of a table number, and the risk value that follows probability and damage.
// They keep no state of their own.
#pragma once

#include <string>

#include "platform/data/field.h"

namespace tessaro {

// Text of a decimal field: for display the value with thousands separators and as many decimals
// as the field's size, an empty text for 0; for editing the field's plain text.
void TestoCampoNumerico(platform::TField* sender, std::string& text, bool displayText);
// The text of a memo field (grids show memos as text).
void TestoCampoMemo(platform::TField* sender, std::string& text, bool displayText);
// The text of TIPOTABELLA: empty for an empty field, "Dati personali" below 2, otherwise
// "TABELLA " and the value less one.
void TestoTipoTabella(platform::TField* sender, std::string& text, bool displayText);
// Change of PROBABILITARISCHIO or ENTITADANNORISCHIO: the row goes into edit state and, when both
// hold integers, VALUTAZIONERISCHIO := their product.
void CalcolaValutazioneRischio(platform::TField* sender);
// Change of NATURADATI to 1 (common data): the row goes into edit state and TIPOTABELLA := "1".
void CambioNaturaDati(platform::TField* sender);

// The number with thousands separators and exactly that many decimals, in the process's formats.
std::string TestoNumero(double value, int decimals);

}  // namespace tessaro
