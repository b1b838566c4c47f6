// The program "tessaro": starts the practice workspace.
#include "app/main/practice_services.h"
#include "app/main/program.h"

int main(int argc, char** argv) {
  return tessaro::EseguiProgramma(argc, argv, tessaro::ServiziPratica());
}
