/*
 * Turns a document and a blank-separated option string into a shell call; without a program, the
 * extra arguments and the working folder are not used.
 */
#include "documents/text/penndra.h"

#include <sstream>
#include <vector>

#include "platform/win/shell.h"

namespace tessaro {

int32_t AvviaPenndra(const std::string& program, const std::string& documentArgument,
                     const std::string& extraArguments, const std::string& workingFolder) {
  std::string document = documentArgument;
  // The size test keeps a lone quote from counting as both ends.
  if (document.size() >= 2 && document.front() == '"' && document.back() == '"')
    document = document.substr(1, document.size() - 2);
  if (program.empty()) return platform::Shell().Open(document);
  std::vector<std::string> arguments{document};
  std::istringstream extras(extraArguments);
  for (std::string argument; extras >> argument;) arguments.push_back(argument);
  return platform::Shell().StartProgram(program, arguments, workingFolder);
}

}  // namespace tessaro
