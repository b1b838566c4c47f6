// Spell checking with a hunspell dictionary (UTF-8 words). A word that the dictionary rejects and
// that holds an apostrophe (straight or typographic) is accepted when, with typographic
// apostrophes made straight and split after the first apostrophe, both parts are known words:
// the Italian elisions "dell'interessato", "l’elenco".
#pragma once

#include <memory>
#include <string>

class Hunspell;

namespace tessaro {

// The Italian dictionary of the system (hunspell-it): path without ".aff"/".dic".
inline constexpr const char* kDizionarioItaliano = "/usr/share/hunspell/it_IT";

class TSpellChecker {
 public:
  // The checker of the dictionary at path (".aff" and ".dic" appended), or null when either file
  // is missing.
  static std::unique_ptr<TSpellChecker> Open(const std::string& path);
  ~TSpellChecker();

  bool Spell(const std::string& word) const;

 private:
  explicit TSpellChecker(std::unique_ptr<Hunspell> dictionary);
  bool Known(const std::string& word) const;

  std::unique_ptr<Hunspell> FDictionary;
};

}  // namespace tessaro
