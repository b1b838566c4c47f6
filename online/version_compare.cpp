/*
 * Splits both versions at the dots and compares them part by part, the first difference deciding
 * the result.
 */
#include "online/version_compare.h"

#include <cctype>
#include <vector>

namespace tessaro {
namespace {

struct TParte {
  unsigned long long Numero = 0;
  std::string Lettere;
};

std::vector<TParte> Parti(const std::string& version) {
  std::vector<TParte> parts(1);
  for (char c : version) {
    if (c == '.') {
      parts.emplace_back();
    } else if (std::isdigit(static_cast<unsigned char>(c)) && parts.back().Lettere.empty()) {
      // Further digits are dropped once the number reaches 1000000000, so it never exceeds ten
      // digits and cannot overflow.
      if (parts.back().Numero < 1000000000ULL)
        parts.back().Numero = parts.back().Numero * 10 + (c - '0');
    } else {
      // Once a part has a letter, later digits land here too: "1p2" is 1 with "p2".
      parts.back().Lettere += char(std::tolower(static_cast<unsigned char>(c)));
    }
  }
  return parts;
}

}  // namespace

int ConfrontaVersioni(const std::string& a, const std::string& b) {
  const std::vector<TParte> first = Parti(a), second = Parti(b);
  for (size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
    const TParte x = i < first.size() ? first[i] : TParte{};
    const TParte y = i < second.size() ? second[i] : TParte{};
    if (x.Numero != y.Numero) return x.Numero < y.Numero ? -1 : 1;
    if (x.Lettere != y.Lettere) return x.Lettere < y.Lettere ? -1 : 1;
  }
  return 0;
}

}  // namespace tessaro
