// The Qt widgets' own English texts that the program shows in Italian, installed as a translator
// at start-up.
#pragma once

#include <QTranslator>

namespace tessaro {

class TTestiComponenti : public QTranslator {
 public:
  // The Italian text for a replaced English text, in any context; otherwise empty (untranslated).
  QString translate(const char* context, const char* sourceText, const char* disambiguation,
                    int n) const override;
  bool isEmpty() const override { return false; }
};

}  // namespace tessaro
