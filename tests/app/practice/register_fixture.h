// A practice window over the real practice database: the archive built from the shipped sources
// in the installation's archive folder, new practices created by CreaDatabasePratica.
#pragma once

#include <string>
#include <vector>

#include "app/practice/link_routines.h"
#include "app/schema/practice_schema.h"
#include "tests/app/practice/practice_fixture.h"

namespace tessaro {

class RegisterTest : public PracticeFormTest {
 protected:
  // A new practice on the real schema.
  TPraticaForm& NuovaPraticaReale() {
    TServiziPratica servizi = ServiziReali();
    servizi.CreaDatabasePratica = CreaDatabasePratica;
    Start(servizi);
    return NuovaPratica();
  }

  // A subject of that name, appended with its links.
  static int32_t Soggetto(TPraticaForm& form, const std::string& name, bool external = false,
                          int32_t incarichi = 0);

  // A processing activity of common data with that description, written as the wizard does; it
  // becomes current.
  static int32_t Attivita(TPraticaForm& form, const std::string& description,
                          bool analysis = false);

  // The rows of a practice table as "field=value" texts of the fields named, in index order.
  static std::vector<std::string> Righe(TPraticaForm& form, const std::string& table,
                                        const std::vector<std::string>& fields);
};

}  // namespace tessaro
