// Opening the practice's tables for a merge as the workspace's table routine opens them.
#pragma once

#include <string>

namespace arca {
class TArcaTable;
}

namespace tessaro {

// Switches the component's filter off and empties its index name; a component that is closed or
// open on another table is (re)opened on the table in the session and folder; one already open on
// that table stays on its record. Then it takes the index.
void ApriTabellaStampa(arca::TArcaTable& table, const std::string& sessionName,
                       const std::string& folder, const std::string& tableName,
                       const std::string& indexName = {});

}  // namespace tessaro
