// Error in a seed source: its message reads "file:line: what is wrong", or "file: what is wrong"
// for line 0, an error of the whole file.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace archive_seed {

class SeedError : public std::runtime_error {
 public:
  SeedError(const std::string& file, int32_t line, const std::string& what)
      : std::runtime_error(file + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " +
                           what),
        File(file),
        Line(line) {}

  std::string File;
  int32_t Line;
};

}  // namespace archive_seed
