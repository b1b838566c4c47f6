// Usage: template_check TEMPLATES_FOLDER
// Prints every problem of the template sources in the folder and exits with 1 when there is one.
#include <cstdio>

#include "template_check.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: template_check TEMPLATES_FOLDER\n");
    return 2;
  }
  const auto findings = template_check::CheckTemplateFolder(argv[1]);
  for (const auto& finding : findings) {
    if (finding.line > 0)
      std::printf("%s:%d: %s\n", finding.file.c_str(), finding.line, finding.message.c_str());
    else
      std::printf("%s: %s\n", finding.file.c_str(), finding.message.c_str());
  }
  return findings.empty() ? 0 : 1;
}
