/*
 * Splits a text file into lines, cuts each line by delimiter or by width, and appends the pieces
 * to a table. LeggiImpostazioniTXT and ScriviImpostazioniTXT mirror each other: the same seven
 * lines in the same order, so a change to one needs the same change in the other. A piece's
 * position in its row is its column's position in the column list, and that column's
 * CampoDestinazione names the field ImportaRigheTXT fills. The appended rows are left to
 * TRigheImportate, whose Conferma comes last, after the final row.
 */
#include "app/imports/text_import.h"

#include <QFile>
#include <algorithm>

#include "app/imports/import_rows.h"
#include "platform/data/field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/ui/hour_glass.h"
#include "platform/win/durable_file.h"

namespace tessaro {
namespace {

// A line that is not a whole number leaves value untouched, which is how the defaults of
// TImpostazioniTXT survive.
void Numero(const QString& line, int& value) {
  bool ok = false;
  const int number = line.trimmed().toInt(&ok);
  if (ok) value = number;
}

std::vector<std::string> Pezzi(const QString& line, Qt::SplitBehavior behavior) {
  std::vector<std::string> pieces;
  for (const QString& piece : line.split(' ', behavior)) pieces.push_back(piece.toStdString());
  return pieces;
}

QString Unisci(const std::vector<std::string>& pieces) {
  QString line;
  for (const std::string& piece : pieces) line += QString::fromStdString(piece) + ' ';
  line.chop(1);
  return line;
}

}  // namespace

TImpostazioniTXT LeggiImpostazioniTXT(const std::string& path) {
  TImpostazioniTXT impostazioni;
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) return impostazioni;
  const QByteArray bytes = file.readAll();
  const QStringList lines =
      RigheTesto(platform::AnsiToUtf8({bytes.constData(), size_t(bytes.size())}));
  // A file with fewer than seven lines gives empty texts for the rest, so their defaults stay.
  const auto line = [&lines](int i) { return i < lines.size() ? lines[i] : QString(); };
  Numero(line(0), impostazioni.Tipo);
  Numero(line(1), impostazioni.Riga);
  Numero(line(2), impostazioni.Colonne);
  Numero(line(3), impostazioni.Delimitatore);
  Numero(line(4), impostazioni.Qualificatore);
  impostazioni.Larghezze = Pezzi(line(5), Qt::SkipEmptyParts);
  // Empty pieces are kept because the position is the column: "A  B" maps columns 0 and 2.
  // Splitting an empty text this way would give one empty piece, not none, hence the test.
  if (!line(6).isEmpty()) impostazioni.Associazioni = Pezzi(line(6), Qt::KeepEmptyParts);
  return impostazioni;
}

void ScriviImpostazioniTXT(const std::string& path, const TImpostazioniTXT& impostazioni) {
  const QString text =
      QString::number(impostazioni.Tipo) + "\r\n" + QString::number(impostazioni.Riga) + "\r\n" +
      QString::number(impostazioni.Colonne) + "\r\n" + QString::number(impostazioni.Delimitatore) +
      "\r\n" + QString::number(impostazioni.Qualificatore) + "\r\n" +
      Unisci(impostazioni.Larghezze) + "\r\n" + Unisci(impostazioni.Associazioni) + "\r\n";
  platform::WriteFileReplacing(path, platform::Utf8ToAnsi(text.toStdString()), 0644);
}

QStringList RigheTesto(const std::string& text) {
  QStringList lines = QString::fromStdString(text).split('\n');
  // "a\n" splits into "a" and an empty piece, which goes; only one is removed, so a real empty
  // last line in "a\n\n" stays. An empty text gives no lines.
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
  for (QString& line : lines)
    if (line.endsWith('\r')) line.chop(1);
  return lines;
}

QString TestoDelimitatore(int delimitatore, const QString& altro) {
  switch (delimitatore) {
    case dlTabulazione:
      return "\t";
    case dlVirgola:
      return ",";
    case dlPuntoVirgola:
      return ";";
    case dlSpazio:
      return " ";
    // Takes dlAltro and also any number outside the list, which a settings file may hold.
    default:
      return altro;
  }
}

QStringList SeparaDelimitato(const QString& line, const QString& delimiter, int qualificatore) {
  // Besides giving the whole line as one piece, this keeps the loop below finite: an empty
  // delimiter would be found at the same position again and again.
  if (delimiter.isEmpty()) return {line};
  if (qualificatore != qlVirgolette && qualificatore != qlApostrofo)
    return line.split(delimiter, Qt::KeepEmptyParts);
  const QChar quote = qualificatore == qlVirgolette ? QChar('"') : QChar('\'');
  QStringList pieces;
  qsizetype at = 0;
  // With a comma and double quotes, the line "a,b",c gives a,b and then c: the quoted part is
  // consumed first, so the search for the delimiter starts after the closing quote.
  for (;;) {
    QString piece;
    if (at < line.size() && line[at] == quote) {
      for (++at; at < line.size(); ++at) {
        if (line[at] != quote) {
          piece += line[at];
        } else if (at + 1 < line.size() && line[at + 1] == quote) {
          piece += quote;
          ++at;
        } else {
          ++at;
          break;
        }
      }
    }
    const qsizetype end = line.indexOf(delimiter, at);
    // Text between a closing quote and the delimiter is added to the piece: "a"x,b gives ax and b.
    // A line ending in a delimiter gives a last empty piece.
    piece += line.mid(at, end < 0 ? -1 : end - at);
    pieces.push_back(piece);
    if (end < 0) return pieces;
    at = end + delimiter.size();
  }
}

QStringList SeparaLarghezzaFissa(const QString& line, const std::vector<int>& larghezze) {
  QStringList pieces;
  qsizetype at = 0;
  for (const int width : larghezze) {
    pieces.push_back(line.mid(at, width).trimmed());
    // The position advances by the full width even beyond the line's end, where mid gives an empty
    // text.
    at += width;
  }
  return pieces;
}

std::vector<TCampoOrigine> ColonneLarghezzaFissa(int colonne,
                                                 const TImpostazioniTXT& impostazioni) {
  // A negative count becomes 0; converted to size_t as it is, it would ask for an enormous vector.
  std::vector<TCampoOrigine> campi(size_t(std::max(colonne, 0)));
  for (size_t i = 0; i < campi.size(); ++i) {
    campi[i].NomeCampoOrigine = "CAMPO" + QString::number(i + 1);
    if (i < impostazioni.Larghezze.size()) {
      bool ok = false;
      const int width = QString::fromStdString(impostazioni.Larghezze[i]).toInt(&ok);
      if (ok && width > 0) campi[i].Dimensione = width;
    }
    if (i < impostazioni.Associazioni.size())
      campi[i].CampoDestinazione = impostazioni.Associazioni[i];
  }
  return campi;
}

int ImportaRigheTXT(const std::vector<QStringList>& righe, const std::vector<TCampoOrigine>& campi,
                    arca::TArcaTable& target) {
  const platform::THourGlass hourGlass;
  std::vector<std::pair<platform::TField*, size_t>> mappings;
  // The fields are looked up once, before the first row is appended. Columns without a target get
  // no entry.
  for (size_t i = 0; i < campi.size(); ++i)
    if (!campi[i].CampoDestinazione.empty())
      mappings.emplace_back(target.FieldByName(campi[i].CampoDestinazione), i);
  platform::TField* name = target.FieldByName("RAGIONESOCIALE");
  TRigheImportate importate(target);
  for (const QStringList& row : righe) {
    importate.Aggiungi();
    for (const auto& [field, column] : mappings) {
      const QString value = qsizetype(column) < row.size() ? row[qsizetype(column)] : QString();
      field->SetAsString(
          (QString::fromStdString(field->AsString()) + ' ' + value).trimmed().toStdString());
    }
    // Must follow the mapping loop, because the name may be put together from several columns.
    if (name->AsString().empty())
      importate.Scarta();
    else
      importate.Registra();
  }
  importate.Conferma();
  return importate.Numero();
}

}  // namespace tessaro
