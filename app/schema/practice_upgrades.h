// The upgrades of a practice written by an earlier version, run on its work folder in the
// practice's session before its tables open. They test for the new fields and tables, not for a
// version; a practice created by this version passes them unchanged.
#pragma once

#include <string>

#include "dbengine/components/arca_session.h"

namespace tessaro {

// BANCHEDATI without STAMPAANALISI: the missing ones of STAMPAANALISI, STAMPAMISURE and
// STAMPAINCARICATI are added as flags and set in every row.
void AggiornaStampeRegistro(const std::string& folder, arca::TArcaSession& session);
// A folder without the table MULTIPLI: it is created with the layout of SOGGETTI.
void AggiornaMultipli(const std::string& folder, arca::TArcaSession& session);
// BANCHEDATI without DATACREAZIONE: the missing ones of DATACREAZIONE and DATALASTUPDATE are added
// as dates; no row changes.
void AggiornaDateRegistro(const std::string& folder, arca::TArcaSession& session);

// The three above in their order.
void AggiornaPratica(const std::string& folder, arca::TArcaSession& session);

}  // namespace tessaro
