// The text-file import without its window: the layout of a delimited or fixed-width file, its
// parsed rows and source columns, the layout remembered in "import_txt.def", and the import of
// the parsed rows into a target table.
#pragma once

#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "dbengine/components/arca_table.h"

namespace tessaro {

enum TTipoFileTXT { tfDelimitato = 0, tfLarghezzaFissa = 1 };
enum TDelimitatoreTXT { dlTabulazione = 0, dlVirgola, dlPuntoVirgola, dlSpazio, dlAltro };
enum TQualificatoreTXT { qlVirgolette = 0, qlApostrofo, qlNessuno };

// The remembered layout, line by line of the settings file.
struct TImpostazioniTXT {
  int Tipo = tfDelimitato;
  int Riga = 1;  // start row, from 1
  int Colonne = 1;
  int Delimitatore = dlTabulazione;
  int Qualificatore = qlNessuno;
  std::vector<std::string> Larghezze;     // the column widths as written, empty pieces dropped
  std::vector<std::string> Associazioni;  // position i: the target field of column i, or empty
};

// The settings file's layout; a missing file, or a line that is not a number, keeps the default.
TImpostazioniTXT LeggiImpostazioniTXT(const std::string& path);
// Writes the seven lines in Windows-1252, replacing the file.
void ScriviImpostazioniTXT(const std::string& path, const TImpostazioniTXT& impostazioni);

// The file's lines (CR LF or LF; no extra line after a final line end).
QStringList RigheTesto(const std::string& text);

// The delimiter text of a choice ("other": the typed text).
QString TestoDelimitatore(int delimitatore, const QString& altro);

// One delimited line in pieces, empty pieces kept. With a qualifier, a piece that begins with it
// runs to the matching qualifier (a doubled qualifier inside stands for one, and the delimiter
// inside is text); an unqualified piece is kept as it is.
QStringList SeparaDelimitato(const QString& line, const QString& delimiter, int qualificatore);

// One fixed-width line cut into consecutive pieces of the widths, from its first character, each
// trimmed (a short line gives empty pieces).
QStringList SeparaLarghezzaFissa(const QString& line, const std::vector<int>& larghezze);

// A source column: its name, a sample from the first parsed row, the chosen target field (empty:
// none) and, for fixed width, its width.
struct TCampoOrigine {
  QString NomeCampoOrigine;
  QString CampoOrigine;
  std::string CampoDestinazione;
  int Dimensione = 20;
};

// The fixed-width column table: per column "CAMPO" + i (from 1), the i-th remembered width when it
// is a number above 0 (else 20) and the i-th remembered target field.
std::vector<TCampoOrigine> ColonneLarghezzaFissa(int colonne, const TImpostazioniTXT& impostazioni);

// Appends one target row per parsed row: every mapped column, in column order, is added to its
// field's text after a blank and the result trimmed (columns mapped to one field are joined by
// blanks); a row without RAGIONESOCIALE is not kept. A failure raises and removes the rows this
// import appended, and only those. Returns the number of rows kept.
int ImportaRigheTXT(const std::vector<QStringList>& righe, const std::vector<TCampoOrigine>& campi,
                    arca::TArcaTable& target);

}  // namespace tessaro
