// The exchange with the companion tray program VEXO Studio Tecnico: the program asks for its
// subjects with the message "CALL_TESSARO_TO_VEXOSYSTRAY"; the companion writes "VEXOSTUDIO.DBF"
// (a dBase table) in cTempPath and answers with "CALL_VEXOSYSTRAY_TO_TESSARO", on which the active
// practice imports that file, after the user has confirmed it, into its subjects or, while its
// document dialog is open, into the dialog's list of subjects.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dbengine/components/arca_table.h"
#include "platform/win/process_list.h"
#include "platform/win/registered_messages.h"

namespace tessaro {

inline constexpr const char* kFileVexo = "VEXOSTUDIO.DBF";

// One record of the exchange file: the character fields by name, trimmed.
using TRecordVexo = std::map<std::string, std::string>;

// The records of the dBase file in file order (deleted records left out); raises Exception when
// the file cannot be read as a dBase table.
std::vector<TRecordVexo> LeggiFileVexo(const std::string& fileName);

// The request: with "SETPOINT.EXE" running, TerminaSetPoint first; the message is broadcast only
// when no such process runs (tested again). wait sleeps for the milliseconds given.
void RichiediDatiVexo(platform::IRegisteredMessages& messages, platform::IProcessList& processes,
                      const std::function<void(int)>& wait);

// The import of the practice window (ImportaDatiDaVexoStudioTecnico): nothing without the file in
// cTempPath; otherwise the user is asked to confirm. With lStampaDocumentiFormAperta the open
// document dialog's IMPORTA is filled with the records and all its rows selected; otherwise every
// record becomes a subject: appendiSoggetto appends one as the subjects' "Appendi soggetto" does
// (leaving it current in soggetti), then its fields are filled, TIPO 2 unless TIPOLOGIA is
// "PERSONA FISICA", and posted. Returns the number of rows written; the file stays.
int ImportaDatiDaVexo(const std::string& cTempPath, bool lStampaDocumentiFormAperta,
                      arca::TArcaTable& soggetti, const std::function<void()>& appendiSoggetto);

}  // namespace tessaro
