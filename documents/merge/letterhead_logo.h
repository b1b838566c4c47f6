// The field "$LOGO$" of a merged document replaced by the letterhead picture.
#pragma once

#include <cstdint>

namespace platform {
class TTextControl;
}

namespace tessaro {

// The scale in percent that brings the picture's longer side to at most 200 pixels.
int32_t ScalaLogo(int32_t width, int32_t height);

// Replaces every "$LOGO$" by the picture FIGURA of the letterhead table INTESTAZIONE in the
// archive folder (the table is opened only when the text holds the field); an empty picture
// removes the field; a picture that cannot be read is reported ("Errore durante la lettura del
// Logo") and its field removed.
void InserisciLogo(platform::TTextControl& tx);

}  // namespace tessaro
