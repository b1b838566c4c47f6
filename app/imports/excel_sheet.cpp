/*
 * Holds a worksheet as a jagged grid of texts and turns Excel's numbers and dates into those
 * texts. LeggiFoglioExcel looks at the first four bytes of the file, not at its extension, and
 * hands it to one of two readers. Imposta grows the grid only as far as the cells stored, so rows
 * differ in length and Cella answers for positions past their end.
 */
#include "app/imports/excel_sheet.h"

#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/rtl/float_text.h"

namespace tessaro {
namespace {

// Excel's own limits; cells beyond them are not read.
constexpr size_t kRigheMassime = 1048576;
constexpr size_t kColonneMassime = 16384;

// Cella returns a reference, so the empty answer needs an object that outlives the call.
const std::string kVuoto;

std::string Testo(const QDate& date, const QTime& time, bool withDate, bool withTime) {
  QString text;
  if (withDate) text = date.toString("dd/MM/yyyy");
  if (withTime) text += (withDate ? " " : "") + time.toString("hh:mm:ss");
  return text.toStdString();
}

}  // namespace

size_t TFoglioExcel::Colonne() const {
  size_t columns = 0;
  for (const auto& row : Righe) columns = std::max(columns, row.size());
  return columns;
}

const std::string& TFoglioExcel::Cella(size_t row, size_t column) const {
  if (row >= Righe.size() || column >= Righe[row].size()) return kVuoto;
  return Righe[row][column];
}

void TFoglioExcel::Imposta(size_t row, size_t column, std::string text) {
  // An empty text is dropped before any resize, so blank cells never lengthen the grid, nor can
  // one clear a text already stored.
  if (row >= kRigheMassime || column >= kColonneMassime || text.empty()) return;
  if (row >= Righe.size()) Righe.resize(row + 1);
  if (column >= Righe[row].size()) Righe[row].resize(column + 1);
  Righe[row][column] = std::move(text);
}

TFoglioExcel LeggiFoglioExcel(const std::string& fileName) {
  QFile file(QString::fromStdString(fileName));
  if (file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("PK\x03\x04", 4))
    return LeggiFoglioXLSX(fileName);
  return LeggiFoglioXLS(fileName);
}

std::string TestoNumeroExcel(double value) {
  return platform::FloatToStr(value);
}

std::string TestoDataExcel(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < 0 || serial > 2958465.0) return TestoNumeroExcel(serial);
  double days = std::floor(serial);
  int64_t milliseconds = std::llround((serial - days) * 86400000.0);
  // Rounding can reach a whole day: a fraction of 0.9999999999 gives 86400000 ms, which QTime
  // cannot hold, so it becomes midnight of the next day.
  if (milliseconds >= 86400000) {
    days += 1;
    milliseconds -= 86400000;
  }
  // Serials 60 and 61 both give 1 March 1900, since 1900 had no 29 February: 31 December 1899 plus
  // 60 days, 30 December plus 61.
  QDate date = date1904 ? QDate(1904, 1, 1) : QDate(1899, 12, days < 61 ? 31 : 30);
  date = date.addDays(int64_t(days));
  const QTime time = QTime::fromMSecsSinceStartOfDay(int(milliseconds / 1000 * 1000));
  const bool withDate = serial >= 1 || date1904;
  return Testo(date, time, withDate, !withDate || milliseconds >= 1000);
}

std::string TestoDataISO(const std::string& iso) {
  const QString text = QString::fromStdString(iso).trimmed();
  const QDate date = QDate::fromString(text.left(10), "yyyy-MM-dd");
  const QTime time = QTime::fromString(text.right(8), "hh:mm:ss");
  if (!date.isValid() && !time.isValid()) return iso;
  return Testo(date, time, date.isValid(), time.isValid() && text.size() != 10);
}

}  // namespace tessaro
