// The software and hardware lists and the privacy organisation chart, drawn as PDF files with
// QPdfWriter: millimetres, margins 15 left and right and 20 top and bottom; the software list
// portrait, the hardware list and the chart landscape. The practice's rows come in as values.
#pragma once

#include <string>
#include <vector>

#include "documents/reports/organigramma.h"

namespace tessaro {

// A software item: Tipo (its category's IDUNICO) 1 operating system, 2 application, 3 antivirus.
struct TVoceSoftware {
  int Tipo = 0;
  std::string Descrizione, Versione, Produttore;
};

// A hardware item: Tipo (its root's IDUNICO) 1 computer ("ELABORATORI"), 2 other ("ALTRO"); the
// names already looked up (place, subjects); frequencies are the period codes 1 to 8.
struct TVoceHardware {
  int Tipo = 0;
  std::string Descrizione, Ubicazione, RespManutenzione, RespCredenziali, Produttore, Modello,
      Utilizzatore, Attivita, Caratteristiche;
  bool Password = false;
  int FrequenzaPassword = 0;
  bool Antivirus = false;
  int FrequenzaAntivirus = 0;
};

// "NO", or "SI" and the period's text (" (Agg.to mensile)").
std::string TestoFrequenza(bool active, int period);

// Write the PDF file; false when it cannot be written.
bool StampaElencoSoftware(const std::vector<TVoceSoftware>& items, const std::string& fileName);
bool StampaElencoHardware(const std::vector<TVoceHardware>& items, const std::string& fileName);
bool StampaOrganigramma(const TOrganigramma& chart, const std::string& fileName);

}  // namespace tessaro
