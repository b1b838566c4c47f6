// An Excel worksheet read into the texts a person sees in its cells: ".xls" workbooks through
// freexl, ".xlsx" workbooks from their XML parts (libzip and pugixml). Numbers read as their
// general text with the decimal separator of the settings, dates as "dd/MM/yyyy".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace tessaro {

struct TFoglioExcel {
  std::vector<std::vector<std::string>> Righe;  // from row 1; each row from column A

  size_t Colonne() const;
  // The cell's text; empty outside the cells read.
  const std::string& Cella(size_t row, size_t column) const;
  // Stores the text at the cell (rows and columns from 0).
  void Imposta(size_t row, size_t column, std::string text);
};

// The workbook's active worksheet (an ".xls" workbook: its first); an ".xlsx" workbook is
// recognised by its content. Raises Exception naming the file when it cannot be read.
TFoglioExcel LeggiFoglioExcel(const std::string& fileName);
TFoglioExcel LeggiFoglioXLS(const std::string& fileName);
TFoglioExcel LeggiFoglioXLSX(const std::string& fileName);

// A number as the general format shows it ("47121", "12,5" with a comma separator).
std::string TestoNumeroExcel(double value);
// A date serial (days since 1899-12-30 in the 1900 system, with its false 29 February 1900; since
// 1904-01-01 in the 1904 system) as "dd/MM/yyyy", followed by " hh:mm:ss" when it has a time.
std::string TestoDataExcel(double serial, bool date1904);
// An ISO text "yyyy-MM-dd", "yyyy-MM-dd hh:mm:ss" or "hh:mm:ss" in the same form.
std::string TestoDataISO(const std::string& iso);

}  // namespace tessaro
