/*
 * Raises the data framework's errors: a component named Orders turns "Missing table name" into
 * "Orders: Missing table name".
 */
#include "platform/data/database_error.h"

#include "platform/rtl/component.h"

namespace platform {

void DatabaseError(const std::string& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(component->Name() + ": " + message);
  throw EDatabaseError(message);
}

}  // namespace platform
