// The upgrade of the index file: its header, the index definitions with key sizes for the new
// field layout, and the full-text parameter chain.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "dbengine/cursor/cursor_upgrade_work.h"
#include "dbengine/storage/format/index_header.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_value_bytes.h"

namespace arca {

// Builds the new index file from the old header: definitions with recomputed key sizes and, for
// version 5, the full-text parameter chain. No other index pages are carried over; UpgradeTable
// repairs the table after the swap. Key sizes come from Context.Fields, which must already
// describe the new layout when this runs. The chain is copied first, because the header written
// after it records where the chain starts and ends.
void UpgradeIndexFile(TUpgradeContext& Context, TEngineFile& OldFile, TTemporaryFile& NewFile) {
  const int32_t headerSize = LegacyIndexHeaderSize(Context.Version);
  std::vector<uint8_t> old(static_cast<size_t>(headerSize));
  ReadAt(OldFile, 0, old.data(), headerSize);
  Context.Unscramble(old.data(), LegacyScrambleLength(headerSize, Context.Version, 3));

  TIndexHeader header;
  header.UpdateStamp = LoadFieldValue<int32_t>(old.data());
  header.VersionNum = kIndexFileVersion;
  header.FileSignature = Context.Engine.SignatureDigest();
  header.NextFreePage = 0;
  header.NextEndingPage = 1;
  header.IndexCount = old[kLegacyIndexCountOffset];
  // Checked before the loop below uses the count as an index into definitions.
  if (header.IndexCount > kMaxSecondaryIndexes) Context.Cursor.CheckError(ARCA_INDEXCORRUPT, {});

  std::array<TIndexDefinition, kMaxIndexDefinitions> definitions{};
  TSteppedProgress progress(Context.Cursor, "Upgrading index definitions for " + Context.TableName);
  // The count leaves out the primary index, hence the inclusive bound: an IndexCount of 2 reads
  // three entries.
  for (int32_t pos = 0; pos <= header.IndexCount; ++pos) {
    TLegacyIndexEntry entry;
    ReadLegacyIndexEntry(old.data(), Context.Version, pos, entry);
    TIndexDefinition& definition = definitions[size_t(pos)];
    definition.IndexName = entry.IndexName;
    definition.KeySize = entry.KeySize;
    definition.KeyDescending = entry.KeyDescending;
    definition.KeyCaseInsensitive = entry.KeyCaseInsensitive;
    definition.KeyUnique = entry.KeyUnique;
    // Up to version 2 the entry's compression value is ignored. Later only its low two bits count,
    // so 6 becomes 2.
    definition.KeyCompressionType =
        Context.Version <= 2 ? icNone
                             : static_cast<TIndexCompression>(entry.KeyCompressionType & 3);
    // The clamp keeps the key size loop within the fields that are copied just below.
    definition.KeyFieldCount = std::min<uint8_t>(entry.KeyFieldCount, kLegacyIndexKeyFields);
    for (int32_t k = 0; k < kLegacyIndexKeyFields; ++k)
      definition.KeyFields[size_t(k)] = entry.KeyFields[size_t(k)];
    // The key size follows the new field layout (decimal keys, for one, changed their size).
    int32_t keySize = 0;
    // Each key field takes its own size plus one byte: fields of 4 and 20 bytes give 5 + 21 = 26,
    // before any record ID is added. The old format has one direction for the whole index, so
    // every field receives it.
    for (int32_t k = 0; k < definition.KeyFieldCount; ++k) {
      definition.KeyDescendingFields[size_t(k)] = entry.KeyDescending;
      const uint16_t number = definition.KeyFields[size_t(k)];
      // The record ID is no entry of Context.Fields, so it must be handled before the range check.
      if (number == kRecordIDKeyField) {
        keySize += kKeyRecordIDSize + 1;
        continue;
      }
      // Field numbers start at 1; a 0 let through would wrap around in the subtraction below.
      if (number < 1 || number > Context.Fields.size())
        Context.Cursor.CheckError(ARCA_INDEXCORRUPT, {});
      keySize += GetKeyFieldSize(Context.Fields[number - 1u]) + 1;
    }
    // A non-unique secondary key also holds the record ID, so room for it is added once, without
    // the extra byte.
    if (pos != kPrimaryIndexPos && !definition.KeyUnique) keySize += kKeyRecordIDSize;
    // Compared as a 32-bit value, before the cast below could cut an oversized sum down to a
    // plausible one.
    if (keySize > kMaxKeyLength) Context.Cursor.CheckError(ARCA_INDEXCORRUPT, {});
    definition.KeySize = static_cast<uint16_t>(keySize);
    progress.Advance(pos + 1, header.IndexCount + 1);
  }
  progress.Finish();
  // Replaces whatever the loop read for the primary index when the old header flags it as a
  // default one.
  if (Context.Version >= 3 && old[kLegacyDefaultPrimaryOffset] != 0)
    definitions[kPrimaryIndexPos] = AutoPrimaryIndexDefinition();

  TEngineFile& file = NewFile.File();
  std::vector<uint8_t> page(kLegacyIndexPageSize);
  if (Context.Version >= 3) {
    // Versions 3 and 4 get these fixed settings only; key fields and parameter pages are read for
    // version 5 alone.
    TIndexDefinition& text = definitions[kTextIndexPos];
    text.IndexName = std::string(kTextIndexName);
    text.KeySize = kTextIndexKeySize;
    text.KeyCompressionType = icFull;
    text.NoKeyStatistics = true;
    if (Context.Version == 5) {
      text.KeyFieldCount = std::min<uint8_t>(old[kLegacyTextKeyCountOffset], kLegacyIndexKeyFields);
      for (int32_t k = 0; k < text.KeyFieldCount; ++k)
        text.KeyFields[size_t(k)] =
            LoadFieldValue<uint16_t>(old.data() + kLegacyTextKeyFieldsOffset + 2 * k);
      // The full-text parameter chain, copied page by page to pages 1, 2, ...; its links are
      // renumbered for the new places. A chain longer than the file ends at the file.
      int32_t oldPage = LoadFieldValue<int32_t>(old.data() + kLegacyTextParamsPageOffset);
      const int64_t pagesInFile = OldFile.GetSize() / kLegacyIndexPageSize;
      int32_t copied = 0;
      while (oldPage > 0) {
        // The second test bounds a chain whose links form a loop: it can't copy more pages than
        // the file holds.
        if (oldPage >= pagesInFile || copied >= pagesInFile)
          Context.Cursor.CheckError(ARCA_INDEXCORRUPT, {});
        ReadAt(OldFile, int64_t(oldPage) * kLegacyIndexPageSize, page.data(), kLegacyIndexPageSize);
        Context.Unscramble(page.data(), page.size());
        // The old link must be taken before the next store overwrites it. A chain 7, 12 becomes
        // page 1 linking to 2 and page 2 linking to 0.
        oldPage = LoadFieldValue<int32_t>(page.data() + kLegacyPageLinkOffset);
        ++copied;
        StoreFieldValue<int32_t>(page.data() + kLegacyPageLinkOffset, oldPage > 0 ? copied + 1 : 0);
        Context.Encrypt(page.data(), kLegacyIndexPageSize);
        // Old page numbers count from the start of the file, new ones from the end of the header
        // area, where page 1 begins.
        WriteAt(file, kIndexFileHeaderSize + int64_t(copied - 1) * kLegacyIndexPageSize,
                page.data(), kLegacyIndexPageSize);
      }
      // With two pages copied the next page to append is 3; without a chain the header keeps its
      // initial 1.
      if (copied > 0) {
        header.DataRootPages[kTextIndexPos] = 1;
        header.NextEndingPage = copied + 1;
      }
    }
  }

  uint8_t headerBytes[kIndexHeaderSize];
  WriteIndexHeader(header, headerBytes);
  Context.Encrypt(headerBytes, kIndexHeaderSize);
  WriteAt(file, 0, headerBytes, kIndexHeaderSize);
  std::vector<uint8_t> definitionBytes(kIndexDefinitionsSize);
  // Every slot is written, unused ones as default definitions, and the block is enciphered as one
  // unit, not slot by slot.
  for (int32_t pos = 0; pos < kMaxIndexDefinitions; ++pos)
    WriteIndexDefinition(definitions[size_t(pos)],
                         definitionBytes.data() + size_t(pos) * kIndexDefinitionSize);
  Context.Encrypt(definitionBytes.data(), kIndexDefinitionsSize);
  WriteAt(file, kIndexDefinitionsOffset, definitionBytes.data(), kIndexDefinitionsSize);
  Context.Log("Index definitions of " + Context.TableName + Context.UpgradedTo());
}

}  // namespace arca
