/*
 * Packs each entry as a 4-byte record number and its key into one byte vector, so the last KeySize
 * bytes are the highest key and one comparison decides whether another key follows. Add checks
 * neither order nor room, so Follows must have accepted the key first.
 */
#include "dbengine/cursor/ascending_key_run.h"

#include <cstring>

#include "dbengine/cursor/index_bulk_load.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

TAscendingKeyRun::TAscendingKeyRun(const TIndexKeys& Keys, size_t MaxBytes)
    : FKeys(Keys), FEntrySize(sizeof(int32_t) + Keys.KeySize()), FMaxBytes(MaxBytes) {}

bool TAscendingKeyRun::Follows(const uint8_t* Key) const {
  if (FEntries.size() + FEntrySize > FMaxBytes) return false;
  return FEntries.empty() ||
         FKeys.CompareKeys(FEntries.data() + FEntries.size() - FKeys.KeySize(), Key) < 0;
}

void TAscendingKeyRun::Add(const uint8_t* Key, int32_t RecordNumber) {
  const size_t at = FEntries.size();
  FEntries.resize(at + FEntrySize);
  StoreFieldValue<int32_t>(&FEntries[at], RecordNumber);
  std::memcpy(&FEntries[at + sizeof(int32_t)], Key, FKeys.KeySize());
}

void TAscendingKeyRun::Load(TIndexPageAccess& Pages) {
  TIndexBulkLoader loader(Pages, FKeys);
  for (size_t at = 0; at < FEntries.size(); at += FEntrySize)
    loader.Add(&FEntries[at + sizeof(int32_t)], LoadFieldValue<int32_t>(&FEntries[at]));
  loader.Finish();
  // Swapping with an empty vector gives the memory back, where clear would keep the capacity.
  std::vector<uint8_t>().swap(FEntries);
}

}  // namespace arca
