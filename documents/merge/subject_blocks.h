// The subject blocks of one copy: the data controller and the subjects in their roles, each as a
// complete sentence ("...DATICOMPLETI") and field by field, and today's date.
#pragma once

#include <cstdint>
#include <string>

#include "platform/rtl/date_time.h"

namespace arca {
class TArcaTable;
}

namespace platform {
class TDataSet;
}

namespace tessaro {

struct TVariabiliStampa;

// The sentence that names the current record of a block (1 the controller, 8 the controller
// without representatives): persons (a field TIPO that is not 2) "residente in", organisations
// "con sede in" with their legal representatives, the controller also with its notes.
std::string DatiCompleti(const platform::TDataSet& record, int block);

// The text without the line breaks (CR LF or LF) at its end.
std::string TogliACapoFinali(std::string text);

// "5 marzo 2018".
std::string DataOdierna(platform::TDateTime date);

struct TBlocchiSoggetti {
  std::string SessionName;    // the practice's session
  std::string Folder;         // the practice's folder
  arca::TArcaTable* Tabella;  // the component the blocks are read through
  // The driving table: its IDSOGGETTO chooses the person in charge; with lFormShow it is the
  // dialog's table, whose current row is the outside subject.
  arca::TArcaTable* Guida;
  bool lFormShow = false;
};

// Clears the variables and adds the blocks for the subject id k, then "DATA-ODIERNA". A subject
// that does not exist leaves the component on the record where it stood.
void CompilaSoggetti(const TBlocchiSoggetti& blocchi, int32_t k, TVariabiliStampa& variabili);

}  // namespace tessaro
