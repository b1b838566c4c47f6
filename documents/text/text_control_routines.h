// The routines through which the program drives a text control: page set-up, loading a
// template, saving in the format that the file name's extension chooses, replacing "$name$"
// fields and inserting text.
#pragma once

#include <cstdint>
#include <string>

#include "documents/text/testo_base.h"
#include "platform/text/text_control.h"

class QWidget;

namespace tessaro {

// Italian language, A4 page (portrait: 11906 x 16837 twips, else turned), view mode 1 on the
// first control; each control moved out of sight (top -5000) with formatting of the selection.
bool PreparaTX(platform::TTextControl& tx, platform::TTextControl& tx2, platform::TTextControl& tx3,
               bool portrait);

// Loads a file into the control; with format code 3 a template file, whose page record goes into
// pageRecord. The owner window shows the hour-glass meanwhile and is shown afterwards; with
// caption its title becomes the upper-cased file name without folder. A failure shows
// "Errore durante l'apertura " and the file name and closes the owner window, unless it is the
// program's main window. Returns false after a failure.
bool CaricaDocumentoTX(const std::string& fileName, int16_t formatCode, bool selection,
                       QWidget* owner, platform::TTextControl& tx, bool caption,
                       TPageRecord& pageRecord);

// Saves the control's document in the format of the file name's last three characters ("RTF",
// "HTM" or "TML", "TXT", "DOC", "PDF"), else as a template file with this header byte and the
// page record filled from the control (its last two bytes kept). With caption, an MDI child
// window takes the upper-cased file name as its title (not for PDF). A failure shows "Errore nel
// salvare il file " and the file name with the reason on a second line; the routine returns
// normally.
void SalvaDocumentoTX(const std::string& fileName, uint8_t headerByte, QWidget* window,
                      TPageRecord& pageRecord, bool caption, platform::TTextControl& tx);

// Replaces every "$" + field + "$" by the value, from the start of the text on; the search goes
// on after each inserted value, so a value holding the field text is not replaced again.
void SostituisciCampo(platform::TTextControl& tx, const std::string& field,
                      const std::string& value);

// Inserts the text at the position and returns the position after it (a CR LF counts as one).
int32_t InserisciTesto(platform::TTextControl& tx, const std::string& text, int32_t position);

}  // namespace tessaro
