/*
 * Keeps one process-wide pointer to the installed workspace without owning it, so the object must
 * stay alive until it is replaced or removed.
 */
#include "documents/merge/ambiente_stampa.h"

#include "platform/rtl/sysutils.h"

namespace tessaro {
namespace {

IAmbienteStampa* gAmbiente = nullptr;

}  // namespace

IAmbienteStampa& AmbienteStampa() {
  if (gAmbiente == nullptr) throw platform::Exception("La stampa dei documenti non è disponibile");
  return *gAmbiente;
}

IAmbienteStampa* ImpostaAmbienteStampa(IAmbienteStampa* ambiente) {
  IAmbienteStampa* previous = gAmbiente;
  gAmbiente = ambiente;
  return previous;
}

}  // namespace tessaro
