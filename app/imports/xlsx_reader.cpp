// ".xlsx" workbooks: the ZIP package's workbook, relationships, shared strings, styles (which
// number formats are dates) and the active worksheet, read with libzip and pugixml.
#include <zip.h>

#include <QString>
#include <cstdlib>
#include <cstring>
#include <pugixml.hpp>
#include <set>

#include "app/imports/excel_sheet.h"
#include "platform/rtl/sysutils.h"

namespace tessaro {
namespace {

// No part of a workbook of subjects comes near this; a larger one is refused unread.
constexpr zip_uint64_t kParteMassima = 256u << 20;

// Owns the open archive and hands out its parts as parsed XML. Copies are forbidden because two
// objects would discard the same archive.
class TPacchettoXLSX {
 public:
  explicit TPacchettoXLSX(const std::string& fileName) : FFileName(fileName) {
    int error = 0;
    FArchive = zip_open(fileName.c_str(), ZIP_RDONLY, &error);
    // FFileName is already set here, so Errore can name the file. As it throws from the
    // constructor, the destructor never sees a null archive.
    if (FArchive == nullptr) Errore();
  }
  ~TPacchettoXLSX() { zip_discard(FArchive); }
  TPacchettoXLSX(const TPacchettoXLSX&) = delete;
  TPacchettoXLSX& operator=(const TPacchettoXLSX&) = delete;

  // The part's XML; an empty document when the part is absent and optional.
  pugi::xml_document Parte(const std::string& name, bool required) const {
    pugi::xml_document document;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(FArchive, name.c_str(), 0, &stat) != 0) {
      if (required) Errore();
      return document;
    }
    // The size must be known and within the limit before it is used to allocate the buffer.
    if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > kParteMassima) Errore();
    std::string data(size_t(stat.size), '\0');
    zip_file_t* file = zip_fopen_index(FArchive, stat.index, 0);
    if (file == nullptr) Errore();
    const zip_int64_t read = zip_fread(file, data.data(), stat.size);
    // Closed before the result is tested, so a short read or bad XML leaves no open entry behind.
    zip_fclose(file);
    if (read != zip_int64_t(stat.size) ||
        !document.load_buffer(data.data(), data.size(), pugi::parse_default, pugi::encoding_utf8))
      Errore();
    return document;
  }

  [[noreturn]] void Errore() const {
    throw platform::Exception("Impossibile leggere il file Excel " + FFileName);
  }

 private:
  std::string FFileName;
  zip_t* FArchive = nullptr;
};

// Element names without their namespace prefix.
bool Nome(const pugi::xml_node& node, const char* name) {
  // "x:row" and "row" both match "row", whichever prefix the workbook uses.
  const char* full = node.name();
  const char* colon = std::strrchr(full, ':');
  return std::strcmp(colon != nullptr ? colon + 1 : full, name) == 0;
}

// Gives a null node when there is no such child. pugixml accepts further calls on a null node, so
// nested calls need no test: a missing element just yields no children and no attributes.
pugi::xml_node Figlio(const pugi::xml_node& node, const char* name) {
  for (pugi::xml_node child : node.children())
    if (Nome(child, name)) return child;
  return {};
}

// The text of every "t" below the node, phonetic runs left out.
void Concatena(const pugi::xml_node& node, std::string& text) {
  // A "t" is taken whole and not descended into; other elements are searched in document order. A
  // string split into two formatted runs, "Ros" and "si", gives "Rossi".
  for (pugi::xml_node child : node.children()) {
    if (Nome(child, "t"))
      text += child.text().get();
    else if (!Nome(child, "rPh"))
      Concatena(child, text);
  }
}

std::string TestoRicco(const pugi::xml_node& node) {
  std::string text;
  Concatena(node, text);
  return text;
}

// A custom number format shows a date when it has a date or time code outside quoted texts,
// bracketed parts and escaped characters.
bool FormatoData(const std::string& code) {
  // At most one of the two flags is set at a time. In "[Red]0.00" the letter d lies inside
  // brackets, so the format is not a date; "dd/mm/yy" returns true at its first letter.
  bool quoted = false, bracket = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (quoted) {
      quoted = c != '"';
    } else if (bracket) {
      bracket = c != ']';
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[') {
      bracket = true;
    } else if (c == '\\' || c == '_' || c == '*') {
      // The character after one of these three is not a code, so it is skipped: in "0\d" the d
      // does not count. A code ending here just ends the loop.
      ++i;
    } else if (std::strchr("dmyhsDMYHS", c) != nullptr) {
      // strchr would also find the terminating zero, but code is built from a C string and so
      // holds none.
      return true;
    }
  }
  return false;
}

// The styles (cell formats by position) whose number format is a date.
std::vector<bool> StiliData(const pugi::xml_document& styles) {
  const pugi::xml_node sheet = Figlio(styles, "styleSheet");
  std::set<unsigned> dates;
  // These built-in date and time formats are used by number and normally have no entry in numFmts,
  // so they are added by hand.
  for (unsigned id = 14; id <= 22; ++id) dates.insert(id);
  for (unsigned id = 45; id <= 47; ++id) dates.insert(id);
  for (pugi::xml_node format : Figlio(sheet, "numFmts").children())
    if (FormatoData(format.attribute("formatCode").as_string()))
      dates.insert(format.attribute("numFmtId").as_uint());
  std::vector<bool> styleDates;
  for (pugi::xml_node xf : Figlio(sheet, "cellXfs").children())
    if (Nome(xf, "xf")) styleDates.push_back(dates.count(xf.attribute("numFmtId").as_uint()) > 0);
  return styleDates;
}

// The worksheet part of the active sheet: "xl/" + its relationship's target.
std::string ParteFoglio(const TPacchettoXLSX& package, const pugi::xml_node& workbook) {
  const int active =
      Figlio(Figlio(workbook, "bookViews"), "workbookView").attribute("activeTab").as_int(0);
  int position = 0;
  std::string id;
  for (pugi::xml_node sheet : Figlio(workbook, "sheets").children()) {
    if (!Nome(sheet, "sheet")) continue;
    // The first sheet is taken as a fallback and replaced when the active one is reached. With
    // activeTab 5 and three sheets, the first one stays.
    if (position == 0 || position == active) id = sheet.attribute("r:id").as_string();
    ++position;
  }
  const pugi::xml_document rels = package.Parte("xl/_rels/workbook.xml.rels", true);
  for (pugi::xml_node rel : Figlio(rels, "Relationships").children())
    if (id == rel.attribute("Id").as_string()) {
      const std::string target = rel.attribute("Target").as_string();
      // A target with a leading slash starts at the package root: "/xl/worksheets/sheet1.xml"
      // loses its slash, while "worksheets/sheet1.xml" gets "xl/" in front. Both name the same
      // part.
      return target.starts_with('/') ? target.substr(1) : "xl/" + target;
    }
  package.Errore();
}

// "B12": column 1 and row 11; false when the reference is not of that form.
bool Riferimento(const std::string& ref, size_t& row, size_t& column) {
  size_t i = 0, letters = 0, number = 0;
  // Base 26 with A as 1: "AA" is 1 * 26 + 1 = 27, so column 26. The limit ends the loop before an
  // overflow: the largest value is 999999 * 26 + 26 = 26,000,000.
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z' && letters < 1000000; ++i)
    letters = letters * 26 + size_t(ref[i] - 'A' + 1);
  const size_t digitsAt = i;
  // Bounded in the same way, to 99,999,999 at most. Digits left over make i differ from the
  // length, and the reference is refused.
  for (; i < ref.size() && ref[i] >= '0' && ref[i] <= '9' && number < 10000000; ++i)
    number = number * 10 + size_t(ref[i] - '0');
  // Row 0, as in "A0", is refused here; subtracting 1 from it would wrap around. The output
  // arguments are written only after this test.
  if (letters == 0 || number == 0 || i != ref.size() || digitsAt == i) return false;
  row = number - 1;
  column = letters - 1;
  return true;
}

}  // namespace

// Shared strings and styles are loaded before the cells, which refer to both by position.
TFoglioExcel LeggiFoglioXLSX(const std::string& fileName) {
  const TPacchettoXLSX package(fileName);
  // Must stay a named variable: the nodes taken from it point into this document and are valid
  // only while it lives. The worksheet below is kept for the same reason.
  const pugi::xml_document workbookPart = package.Parte("xl/workbook.xml", true);
  const pugi::xml_node workbook = Figlio(workbookPart, "workbook");
  const pugi::xml_attribute date1904Attribute =
      Figlio(workbook, "workbookPr").attribute("date1904");
  // as_bool looks only at the first character and does not accept "on", so that spelling is
  // compared separately.
  const bool date1904 =
      date1904Attribute.as_bool() || std::strcmp(date1904Attribute.as_string(), "on") == 0;
  std::vector<std::string> strings;
  const pugi::xml_document shared = package.Parte("xl/sharedStrings.xml", false);
  for (pugi::xml_node si : Figlio(shared, "sst").children())
    if (Nome(si, "si")) strings.push_back(TestoRicco(si));
  const std::vector<bool> dateStyles = StiliData(package.Parte("xl/styles.xml", false));
  const pugi::xml_document worksheet = package.Parte(ParteFoglio(package, workbook), true);

  TFoglioExcel sheet;
  size_t row = 0;
  for (pugi::xml_node r : Figlio(Figlio(worksheet, "worksheet"), "sheetData").children()) {
    if (!Nome(r, "row")) continue;
    // A row without a number follows the previous one: after a row with r = 5, which is index 4,
    // it gets index 5.
    if (const unsigned number = r.attribute("r").as_uint(); number > 0) row = number - 1;
    size_t column = 0;
    for (pugi::xml_node c : r.children()) {
      if (!Nome(c, "c")) continue;
      // A cell's own reference overrides both the row and the running column. After a cell "C4",
      // one without a reference goes to column D.
      size_t cellRow = row;
      if (const pugi::xml_attribute ref = c.attribute("r"))
        if (!Riferimento(ref.as_string(), cellRow, column)) package.Errore();
      const std::string type = c.attribute("t").as_string();
      const std::string value = Figlio(c, "v").text().get();
      std::string text;
      if (type == "s") {
        const size_t index = size_t(std::strtoull(value.c_str(), nullptr, 10));
        // An index beyond the list leaves the cell empty instead of failing the import.
        if (index < strings.size()) text = strings[index];
      } else if (type == "inlineStr") {
        text = TestoRicco(Figlio(c, "is"));
      } else if (type == "str" || type == "e") {
        text = value;
      } else if (type == "b") {
        text = value == "1" ? "VERO" : "FALSO";
      } else if (type == "d") {
        text = TestoDataISO(value);
      } else if (!value.empty()) {
        const double number = QString::fromStdString(value).toDouble();
        const size_t style = c.attribute("s").as_uint();
        // A cell without "s" uses style 0. When the styles part is absent the list is empty, and
        // numbers stay plain numbers.
        text = style < dateStyles.size() && dateStyles[style] ? TestoDataExcel(number, date1904)
                                                              : TestoNumeroExcel(number);
      }
      // A cell without a value is stored as an empty text.
      sheet.Imposta(cellRow, column, std::move(text));
      ++column;
    }
    ++row;
  }
  return sheet;
}

}  // namespace tessaro
