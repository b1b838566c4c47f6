// The texts of the risk levels and of the threat sources in the practice's lists.
#pragma once

#include <cstdint>
#include <string>

namespace tessaro {

// "Lieve", "Medio", "Grave", "Molto grave" for 1 to 4; empty for any other value.
std::string TestoImpatto(int32_t value);
// "Improbabile", "Poco probabile", "Probabile", "Molto probabile" for 1 to 4; empty otherwise.
std::string TestoProbabilita(int32_t value);
// The overall risk (probability times impact): "Molto basso" ... "Altissimo"; empty otherwise.
std::string TestoValutazione(int32_t value);
// The names of the threat sources whose bits (1, 2, 4, 8) are set, joined by "; ".
std::string FontiRischio(int32_t value);

}  // namespace tessaro
