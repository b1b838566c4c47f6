// ".xls" workbooks (BIFF) through freexl, which gives texts in UTF-8 and dates as ISO texts.
#include <freexl.h>

#include "app/imports/excel_sheet.h"
#include "platform/rtl/sysutils.h"

namespace tessaro {
namespace {

// Owns the freexl handle for the length of one read. Copies are forbidden because two objects
// would close the same handle.
class TCartellaXLS {
 public:
  explicit TCartellaXLS(const std::string& fileName) {
    if (freexl_open(fileName.c_str(), &FHandle) != FREEXL_OK) {
      // The destructor does not run when the constructor throws, so the handle is closed here.
      freexl_close(FHandle);
      throw platform::Exception("Impossibile leggere il file Excel " + fileName);
    }
  }
  ~TCartellaXLS() { freexl_close(FHandle); }
  TCartellaXLS(const TCartellaXLS&) = delete;
  TCartellaXLS& operator=(const TCartellaXLS&) = delete;
  const void* Handle() const { return FHandle; }

 private:
  const void* FHandle = nullptr;
};

std::string Testo(const FreeXL_CellValue& value) {
  switch (value.type) {
    case FREEXL_CELL_INT:
      return std::to_string(value.value.int_value);
    case FREEXL_CELL_DOUBLE:
      return TestoNumeroExcel(value.value.double_value);
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
      // A null pointer must not reach std::string, so it becomes an empty text.
      return value.value.text_value != nullptr ? value.value.text_value : "";
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      return value.value.text_value != nullptr ? TestoDataISO(value.value.text_value) : "";
    // Empty cells and other cell types give an empty text.
    default:
      return {};
  }
}

}  // namespace

TFoglioExcel LeggiFoglioXLS(const std::string& fileName) {
  const TCartellaXLS workbook(fileName);
  unsigned int rows = 0;
  unsigned short columns = 0;
  // The dimensions and cell calls work on the selected sheet, so the selection comes first; index
  // 0 is the first sheet.
  if (freexl_select_active_worksheet(workbook.Handle(), 0) != FREEXL_OK ||
      freexl_worksheet_dimensions(workbook.Handle(), &rows, &columns) != FREEXL_OK)
    throw platform::Exception("Impossibile leggere il file Excel " + fileName);
  TFoglioExcel sheet;
  for (unsigned int row = 0; row < rows; ++row)
    for (unsigned short column = 0; column < columns; ++column) {
      FreeXL_CellValue value;
      // One unreadable cell refuses the whole workbook, so a caller never receives a partly filled
      // sheet.
      if (freexl_get_cell_value(workbook.Handle(), row, column, &value) != FREEXL_OK)
        throw platform::Exception("Impossibile leggere il file Excel " + fileName);
      sheet.Imposta(row, column, Testo(value));
    }
  return sheet;
}

}  // namespace tessaro
