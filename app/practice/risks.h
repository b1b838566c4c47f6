// The risk tree of a processing activity (the window's RISCHI, filtered to the selected activity):
// category rows (TIPO not 0) whose TITOLO names the entity table their risks concern, and risks
// (TIPO 0) with probability, damage and their product as the risk value. A new risk is linked,
// selected, to every row of its category's entity table ("ID" + TITOLO).
#pragma once

#include <cstdint>
#include <string>

#include "app/practice/practice_tables.h"

namespace tessaro {

// The risk value as the tree shows it: "Molto basso (1)" ... "Altissimo (16)"; empty for a value
// that no probability and damage give.
std::string TestoValutazioneRischio(int32_t value);
// Field hook of VALUTAZIONERISCHIO: the value's text.
void TestoCampoValutazioneRischio(platform::TField* sender, std::string& text, bool displayText);

// Appends a risk at the end of the current row's category; nothing when the category row is not
// found.
void AppendiRischio(TTabellePratica& tabelle);
// Inserts a risk before the current risk (on a category row: appends).
void InserisciRischio(TTabellePratica& tabelle);
// Copies the current risk (risk rows only) and links the copy to every row of its entity table.
void DuplicaRischio(TTabellePratica& tabelle);
// After "Eliminare il rischio selezionato?", deletes the current risk (risk rows only) with its
// entity links; the window's RISCHI keeps its filter.
void EliminaRischio(TTabellePratica& tabelle);
// Appends after the category's last risk a copy of each risk picked in the archive's RISCHI
// (cSystemPath) under the same category, each linked to every row of its entity table; nothing
// when the category row is not found or the pick is cancelled.
void AppendiRischioDaArchivio(TTabellePratica& tabelle);

// The help on the scales, four paragraphs each: the impact levels and the probability levels.
std::string AiutoImpatto();
std::string AiutoProbabilita();

}  // namespace tessaro
