// The text control: a rich-text document (QTextDocument) with an input position and selection,
// page settings in twips, and load and save in plain text, its own format, HTML, RTF, DOC and
// PDF. Positions count characters, a paragraph break as one.
#pragma once

#include <QTextCursor>
#include <QTextDocument>
#include <cstdint>
#include <map>
#include <string>

#include "platform/text/page_settings.h"

namespace platform {

// Format codes of Load and Save.
constexpr int32_t kListNone = 1;
constexpr int32_t kListBulleted = 2;
constexpr int32_t kListNumbered = 4;

enum TTextFormat : int16_t {
  tfText = 1,
  tfNative = 3,
  tfHTML = 4,
  tfRTF = 5,
  tfDOC = 9,
  tfPDF = 12,
};

class TTextControl {
 public:
  TTextControl();
  TTextControl(const TTextControl&) = delete;
  TTextControl& operator=(const TTextControl&) = delete;

  QTextDocument& Document() { return FDocument; }

  // Page size and margins in twips.
  int32_t PageWidth = kA4WidthTwips;
  int32_t PageHeight = kA4HeightTwips;
  int32_t PageMarginL = kInchTwips;
  int32_t PageMarginT = kInchTwips;
  int32_t PageMarginR = kInchTwips;
  int32_t PageMarginB = kInchTwips;
  TPageSettings PageSettings() const;
  void SetPageSettings(const TPageSettings& page);

  // Settings of the control kept for its callers: dialog language, view mode, formatting of the
  // selection, header and footer areas, vertical position in its window.
  int32_t Language = 0;
  int32_t ViewMode = 0;
  bool FormatSelection = false;
  int32_t HeaderFooter = 0;
  int32_t Top = 0;

  // Values that travel with a load or save: 0 page width, 1 page height, 2 left, 3 top, 4 right,
  // 5 bottom margin (twips; 0 = not given); 37 and 38 are flags. Save writes the page values of
  // attributes 0 to 5 that are above 0 and the page properties for the rest; Load sets them from
  // the file (0 where the file carries none).
  int32_t LoadSaveAttribute(int index) const;
  void SetLoadSaveAttribute(int index, int32_t value);

  int32_t SelStart() const;
  void SetSelStart(int32_t position);
  int32_t SelLength() const;
  // -1 selects to the end of the text.
  void SetSelLength(int32_t length);
  std::string SelText() const;
  // Replaces the selection with the text (CR LF, CR and LF each break a paragraph, a form feed
  // breaks the page before the next paragraph); the input position ends after it and the text
  // takes the format at the input position.
  void SetSelText(const std::string& text);

  // Character formatting of the selection: bold, underline and italic switched on; every run's
  // size changed by the given points (at least 1 point remains); the text colour as 0x00BBGGRR.
  void SetFontBold(bool on);
  void SetFontUnderline(bool on);
  void SetFontItalic(bool on);
  void ChangeFontSize(int32_t points);
  void SetForeColor(uint32_t color);
  // Alignment of the paragraphs of the selection: 0 left, 1 right, 2 centred, 3 justified.
  void SetAlignment(int32_t alignment);
  // The list of the paragraph at the input position: 1 none, 2 bulleted, 4 automatically
  // numbered (digits or letters); setting 1 takes the paragraph out of its list.
  int32_t ListType() const;
  void SetListType(int32_t type);
  // The left indent of the paragraph at the input position, in twips.
  int32_t IndentL() const;
  void SetIndentL(int32_t twips);
  // Puts the picture of the file in place of the selection as one character, scaled in percent
  // in each direction; the picture's data are kept in the document. Raises Exception when the
  // file holds no picture.
  void ObjectInsertAsChar(const std::string& fileName, int32_t scaleX, int32_t scaleY);

  // The whole text, paragraphs joined with LF (so indexes are positions).
  std::string Text() const;
  void SetText(const std::string& text);

  // Searches the text forward from start (-1: from the input position), case-sensitive; selects
  // the match and returns its position, or -1.
  int32_t Find(const std::string& text, int32_t start);

  // Loads the file's data from offset on; with selection, the loaded text replaces the selection
  // instead of the whole document. Returns the file position after the data read. Raises
  // Exception on failure.
  int64_t Load(const std::string& fileName, int64_t offset, TTextFormat format, bool selection);
  // Saves the document (or only the selection) in the format; offset 0 creates or replaces the
  // file, -1 appends to it. Raises Exception on failure.
  void Save(const std::string& fileName, int64_t offset, TTextFormat format, bool selectionOnly);

 private:
  void MergeSelectionFormat(const QTextCharFormat& format);
  TPageSettings SavedPageSettings() const;
  void SetLoadedPageSettings(const TPageSettings& page);

  QTextDocument FDocument;
  QTextCursor FCursor;
  std::map<int, int32_t> FLoadSaveAttributes;
};

}  // namespace platform
