/*
 * Looks words up in a hunspell dictionary and, when the plain lookup fails, retries with straight
 * apostrophes and then with the word split in two.
 */
#include "documents/editor/spell_checker.h"

#include <sys/stat.h>
#include <hunspell/hunspell.hxx>

namespace tessaro {
namespace {

// stat follows symbolic links, so a link to a regular file passes.
bool IsFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

const std::string kTypographicApostrophe = "\u2019";

}  // namespace

std::unique_ptr<TSpellChecker> TSpellChecker::Open(const std::string& path) {
  const std::string aff = path + ".aff", dic = path + ".dic";
  if (!IsFile(aff) || !IsFile(dic)) return nullptr;
  return std::unique_ptr<TSpellChecker>(
      new TSpellChecker(std::make_unique<Hunspell>(aff.c_str(), dic.c_str())));
}

TSpellChecker::TSpellChecker(std::unique_ptr<Hunspell> dictionary)
    : FDictionary(std::move(dictionary)) {}

// Defined here because destroying the unique_ptr needs the complete Hunspell type, which the
// header only declares.
TSpellChecker::~TSpellChecker() = default;

bool TSpellChecker::Known(const std::string& word) const {
  // A word ending in its first apostrophe leaves an empty second part, which must not count as
  // known.
  return !word.empty() && FDictionary->spell(word);
}

bool TSpellChecker::Spell(const std::string& word) const {
  if (Known(word)) return true;
  std::string straight = word;
  for (size_t at = straight.find(kTypographicApostrophe); at != std::string::npos;
       at = straight.find(kTypographicApostrophe, at + 1))
    straight.replace(at, kTypographicApostrophe.size(), "'");
  const size_t apostrophe = straight.find('\'');
  if (apostrophe == std::string::npos) return false;
  // The first part keeps its apostrophe: "dell'interessato" is looked up as "dell'" and
  // "interessato".
  return Known(straight) ||
         (Known(straight.substr(0, apostrophe + 1)) && Known(straight.substr(apostrophe + 1)));
}

}  // namespace tessaro
