// The risk lists of a practice: the risk analyses of the practice and of each processing
// activity, and the practice's preventive and corrective measures by category.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace arca {
class TArcaTable;
}

namespace tessaro {

// One row of RISCHI.
struct TRischio {
  int32_t nId = 0;  // the processing activity; 0 for the practice's own risks
  int32_t nPadre = 0;
  int32_t nIdUnico = 0;
  std::string cTitolo;
  std::string cDescrizione;
  std::string cMisure;
  int32_t nProbabilita = 0;
  int32_t nEntita = 0;
  int32_t nValutazione = 0;
};

// Every row of the open RISCHI table in its current order.
std::vector<TRischio> LeggiRischi(arca::TArcaTable& rischi);

// The risk analysis of the activity a (0: the practice's): for each category head of a (PADRE 0,
// ID a) with risks, its heading and each risk with description, levels and measures; trimmed.
std::string AnalisiRischi(const std::vector<TRischio>& rischi, int32_t a);

// The measures of the practice-level categories 1 to 4, each with its heading; trimmed.
std::string PrevenzioniRischi(const std::vector<TRischio>& rischi);

// "- " + TITOLO + ". " + DESCRIZIONE for every risk under the category p, lines joined by CR LF.
std::string ElencoRischiCategoria(const std::vector<TRischio>& rischi, int32_t p);

}  // namespace tessaro
