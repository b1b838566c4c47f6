// The texts that the identifier fields of the link tables show: the name of the row they point to,
// looked up on every call in the practice's own session and folder.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "dbengine/components/arca_session.h"
#include "platform/data/field.h"

namespace tessaro {

struct TRigaCollegata {
  std::string Tabella;   // the table looked up by IDUNICO
  std::string Campo;     // the field shown
  std::string Mancante;  // the text for an identifier without a row
};

// IDSOGGETTO: the subject's name; IDSOFTWARE: the software's description; IDRISCHIO: the risk's
// title.
const std::vector<std::pair<std::string, TRigaCollegata>>& CampiCollegati();

// The shown field of the row whose IDUNICO is the field's text, in the folder of the field's table;
// the lookup's missing text when the text is no number or no row has it.
std::string TestoIdCollegato(arca::TArcaSession& session, const platform::TField& field,
                             const TRigaCollegata& lookup);

}  // namespace tessaro
