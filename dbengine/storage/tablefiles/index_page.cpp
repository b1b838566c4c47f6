/*
 * Converts index pages between their block image and an in-memory vector of fixed-stride key
 * slots, and edits those slots. Read deciphers, takes the header and unpacks the entries; Write
 * packs them, zeroes the rest and enciphers. The slot editors tell the observer while the old
 * bytes are still in place, then change the slots and mark the page dirty. Layout and Restore
 * serve undo, putting back a saved header, key parameters and slot images. On a compressed leaf,
 * inserts and deletes must be paired with AdjustKeyCompression, or the packed size and the
 * neighbour's counts go stale.
 */
#include "dbengine/storage/tablefiles/index_page.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dbengine/storage/tablefiles/index_file.h"
#include "dbengine/storage/tablefiles/table_file_owner.h"
#include "dbengine/storage/values/key_bytes.h"

namespace arca {

TPage::TPage(TIndexFile& Owner) : TBuffer(Owner) {}
TPage::TPage(TIndexFile& Owner, TUnsetContent Unset) : TBuffer(Owner, Unset) {}

TIndexFile& TPage::IndexFile() const {
  return static_cast<TIndexFile&>(BufferedFile());
}

int32_t TPage::PageBufferSize() const {
  return IndexFile().BufferSize();
}

// Callers place no return after this call, so control must not come back from it.
[[noreturn]] void TPage::Corrupt() const {
  IndexFile().TIndexFile::BufferCorrupt();
}

// A TPage seen through the base type goes to the overload below, so its header and key parameters
// come along; for a plain TBuffer these keep their present values.
void TPage::Copy(const TBuffer& Other) {
  if (const auto* other = dynamic_cast<const TPage*>(&Other))
    Copy(*other);
  else
    TBuffer::Copy(Other);
}

// FObserver is not copied: an observer stays with the page it was set on.
void TPage::Copy(const TPage& Other) {
  if (Other.Size() > 0) {
    // Grow ahead of need: the cursor copies pages of every size into its current page.
    const int64_t reserve = std::max<int64_t>(Other.Size(), int64_t(BufferSize()) * 2);
    // With 4096 bytes allocated here, a 5000-byte page asks for 8192 and a 10000-byte page for
    // 10000. The doubling is done in 64 bits and then capped to the int32_t range.
    CopyWhole(Other, int32_t(std::min<int64_t>(reserve, std::numeric_limits<int32_t>::max())));
  } else {
    TBuffer::Copy(Other);
  }
  FHeader = Other.FHeader;
  FKeySize = Other.FKeySize;
  FKeyUnique = Other.FKeyUnique;
  FKeyCompressionType = Other.FKeyCompressionType;
  FNoKeyStatistics = Other.FNoKeyStatistics;
}

void TPage::Initialize(uint8_t DefinitionPos) {
  // Must precede the clearing, since the observer reads the old slots. With no keys the range is 1
  // .. 0, which stands for a header-only change.
  NoteChange(1, FHeader.NumberOfKeys);
  // Only the content is cleared: every access stays within Size(), and a size that grows clears
  // the bytes it takes in.
  ClearContent(Size());
  TakeLayout(DefinitionPos);
}

void TPage::InitializeForRead(uint8_t DefinitionPos) {
  NoteChange(1, FHeader.NumberOfKeys);
  ClearContent(0);
  TakeLayout(DefinitionPos);
}

void TPage::TakeLayout(uint8_t DefinitionPos) {
  FHeader = TPageHeader();
  if (DefinitionPos < kMaxIndexDefinitions) {
    const TIndexDefinition& definition = IndexFile().GetIndexDefinition(DefinitionPos);
    FKeySize = definition.KeySize;
    FKeyUnique = definition.KeyUnique;
    FKeyCompressionType = definition.KeyCompressionType;
    FNoKeyStatistics = definition.NoKeyStatistics;
  } else {
    FKeySize = 0;
    FKeyUnique = false;
    FKeyCompressionType = icNone;
    FNoKeyStatistics = false;
  }
}

// Because a count of 0 changes nothing, Size() can be above 0 on a page without keys;
// NumberOfKeys, not Size(), tells whether slots are in use.
void TPage::SizeSlots(int32_t Count) {
  if (Count <= 0) return;  // an empty page keeps its allocation
  const int64_t needed = int64_t(Count) * KeySlotStride(FKeySize);
  // A 16-bit count times a stride built on a 16-bit key size can exceed int32_t, hence the 64-bit
  // product.
  if (needed > std::numeric_limits<int32_t>::max()) Corrupt();
  if (needed > BufferSize()) {
    const int64_t reserve = std::max<int64_t>(needed, int64_t(BufferSize()) * 2);
    // Sizing up and then back down leaves spare allocation. With a stride of 30 and 300 bytes
    // allocated, 11 slots need 330: the size goes to 600, then to 330, and the next growth comes
    // at slot 21.
    SetSize(int32_t(std::min<int64_t>(reserve, std::numeric_limits<int32_t>::max())));
  }
  SetSize(int32_t(needed));
}

void TPage::Read(uint8_t* Source) {
  // A page that is in use or holds unwritten changes must not be overwritten by the block, so
  // Source is ignored and not even deciphered.
  if (UseCount() > 0 || IsDirty() || ReadFlag()) {
    SetReadFlag(false);
    return;
  }
  TIndexFile& file = IndexFile();
  const int32_t bufferSize = file.BufferSize();
  // The header lies within the enciphered block, so this has to come before ReadPageHeader.
  if (file.DataTable().Encrypted()) file.DataTable().Decrypt(Source, file.IOBlockSize());
  ReadPageHeader(Source, FHeader);
  SetIsDirty(false);
  const uint8_t* entries = Source + kPageHeaderSize;
  // The content past what the entries fill is cleared: the buffer may hold another block's.
  if (FHeader.PageType == ptData) {
    // A data page is copied raw and never goes through the key format. Its size may grow here but
    // does not shrink; the excess is zeroed instead.
    if (Size() < bufferSize) SetSize(bufferSize);
    if (bufferSize > 0) std::memcpy(Buffer(), entries, size_t(bufferSize));
    if (Size() > bufferSize) std::memset(Buffer() + bufferSize, 0, size_t(Size() - bufferSize));
    return;
  }
  const TPageKeyFormat format = KeyFormat();
  const uint16_t count = FHeader.NumberOfKeys;
  // Unpacking fills each of the count slots whole; an empty page keeps its size.
  if (count == 0 && Size() > 0) std::memset(Buffer(), 0, size_t(Size()));
  // Stays negative if the count exceeds the capacity, so that case and a failed unpack share the
  // error exit below. The capacity is tested before SizeSlots so that a bad count from the block
  // cannot drive an allocation.
  int32_t packed = -1;
  if (count <= PageKeyCapacity(format, FHeader.PageType, bufferSize)) {
    SizeSlots(count);
    packed = UnpackKeys(format, FHeader.PageType, count, entries, bufferSize, Buffer());
  }
  if (packed < 0) {
    // Reset before raising, since Corrupt does not return; otherwise the page would keep a key
    // count its slots do not match.
    FHeader = TPageHeader();
    Corrupt();
  }
  if (IsCompressedLeaf(format, FHeader.PageType)) FHeader.CompressedSize = uint16_t(packed);
}

void TPage::Write(uint8_t* Target) {
  TIndexFile& file = IndexFile();
  const int32_t bufferSize = file.BufferSize();
  WritePageHeader(FHeader, Target);
  uint8_t* entries = Target + kPageHeaderSize;
  int32_t written = 0;
  if (FHeader.PageType == ptData) {
    // A shorter data page is padded with zeros below; a longer one is cut at the page buffer size.
    written = std::clamp(Size(), 0, bufferSize);
    if (written > 0) std::memcpy(entries, Buffer(), size_t(written));
  } else if (FHeader.NumberOfKeys > 0) {
    // PackKeys reads this many whole slots, so they must all lie within the content.
    if (int64_t(FHeader.NumberOfKeys) * KeySlotStride(FKeySize) > Size()) Corrupt();
    written = PackKeys(KeyFormat(), FHeader.PageType, FHeader.NumberOfKeys, Buffer(), entries,
                       bufferSize);
    if (written < 0) Corrupt();
  }
  if (bufferSize > written) std::memset(entries + written, 0, size_t(bufferSize - written));
  // Comes last because it covers the header, the entries and the zeroed rest.
  if (file.DataTable().Encrypted()) file.DataTable().Encrypt(Target, file.IOBlockSize());
  // A packing failure leaves through Corrupt before this point, so the page stays dirty.
  SetWriteFlag(false);
  SetIsDirty(false);
}

TPageLayout TPage::Layout() const {
  return {FHeader, FKeySize, FKeyUnique, FKeyCompressionType, FNoKeyStatistics};
}

void TPage::Restore(const TPageLayout& Layout, int32_t InsertedSlot, int32_t FirstSlot,
                    std::span<const uint8_t> Slots) {
  // Done while the current key size still applies, as DeleteKey moves slots by the present stride.
  // If X was inserted at slot 2 of A B C, giving A X B C, this brings back A B C before the saved
  // bytes are laid over it. DeleteKey reports to an observer if one is set; the later steps do
  // not.
  if (InsertedSlot >= 1 && InsertedSlot <= FHeader.NumberOfKeys) {
    int32_t slot = InsertedSlot;
    DeleteKey(slot);
  }
  FHeader = Layout.Header;
  FKeySize = Layout.KeySize;
  FKeyUnique = Layout.KeyUnique;
  FKeyCompressionType = Layout.KeyCompressionType;
  FNoKeyStatistics = Layout.NoKeyStatistics;
  SizeSlots(FHeader.NumberOfKeys);
  if (!Slots.empty()) {
    const int64_t offset = int64_t(FirstSlot - 1) * KeySlotStride(FKeySize);
    if (FirstSlot < 1 || offset + int64_t(Slots.size()) > Size()) Corrupt();
    std::memcpy(Buffer() + offset, Slots.data(), Slots.size());
  }
  SetIsDirty(true);
}

void TPage::AllocateBuffer() {
  const int32_t bufferSize = PageBufferSize();
  if (bufferSize > 0) SetSize(bufferSize);
}

void TPage::InsertKey(const void* NewBuffer, int32_t& KeyCounter) {
  const int32_t count = FHeader.NumberOfKeys;
  // NumberOfKeys is 16 bits wide, so one more key after 65535 would wrap to 0.
  if (KeyCounter < 0 || KeyCounter > count || count == std::numeric_limits<uint16_t>::max()) {
    Corrupt();
  }
  if (FObserver != nullptr) FObserver->SlotInserting(*this, KeyCounter + 1);
  // The key may be one of this page's own slots, which a growing allocation would move.
  const auto* source = static_cast<const uint8_t*>(NewBuffer);
  // Compared as integers because ordering pointers into unrelated objects is unspecified in C++.
  const auto address = reinterpret_cast<std::uintptr_t>(source);
  const auto start = reinterpret_cast<std::uintptr_t>(Buffer());
  const bool own = Buffer() != nullptr && address >= start && address - start < size_t(Size());
  // Meaningful only when own is true; otherwise the subtraction may wrap and the result is not
  // used.
  const size_t ownOffset = address - start;
  SizeSlots(count + 1);
  if (own) source = Buffer() + ownOffset;

  const int32_t stride = KeySlotStride(FKeySize);
  uint8_t* slot = GetKey(KeyCounter + 1);
  const int32_t after = count - KeyCounter;
  if (after > 0) {
    // Slots after the new one move up by one stride, and so does a source key among them.
    std::memmove(slot + stride, slot, size_t(after) * size_t(stride));
    // With 3 keys, a stride of 30 and KeyCounter 1, slots 2 and 3 move from offset 30 to 60. A
    // source key in slot 3, at offset 60, is then found at 90.
    if (own && source >= slot) source += stride;
  }
  std::memmove(slot, source, FKeySize);
  // These bytes may still be those of the slot that moved up, so its number and counts must not
  // pass to the new key.
  std::memset(slot + FKeySize, 0, kKeySlotExtraSize);
  ++KeyCounter;
  FHeader.NumberOfKeys = uint16_t(count + 1);
  SetIsDirty(true);
}

// Only the key bytes change; the slot's number and counts stay.
void TPage::UpdateKey(const void* NewBuffer, int32_t KeyCounter) {
  if (KeyCounter < 1 || KeyCounter > FHeader.NumberOfKeys) Corrupt();
  NoteChange(KeyCounter, KeyCounter);
  std::memmove(GetKey(KeyCounter), NewBuffer, FKeySize);
  SetIsDirty(true);
}

void TPage::DeleteKey(int32_t& KeyCounter) {
  const int32_t count = FHeader.NumberOfKeys;
  if (KeyCounter < 1 || KeyCounter > count) Corrupt();
  // Every slot from the deleted one to the last is reported, since all of them shift or vanish.
  NoteChange(KeyCounter, count);
  const int32_t stride = KeySlotStride(FKeySize);
  const int32_t after = count - KeyCounter;
  if (after > 0) {
    uint8_t* slot = GetKey(KeyCounter);
    std::memmove(slot, slot + stride, size_t(after) * size_t(stride));
  }
  FHeader.NumberOfKeys = uint16_t(count - 1);
  SizeSlots(count - 1);
  // Deleting slot 4 of 4 leaves KeyCounter at 3; deleting the only key leaves it at 0.
  if (KeyCounter > count - 1) KeyCounter = count - 1;
  SetIsDirty(true);
}

int32_t TPage::GetRecordNumber(int32_t KeyCounter) const {
  if (FHeader.NumberOfKeys == 0) return 0;
  return SlotNumber(GetKey(KeyCounter), FKeySize);
}

void TPage::SetRecordNumber(int32_t KeyCounter, int32_t Value) {
  if (FHeader.NumberOfKeys == 0) return;
  NoteChange(KeyCounter, KeyCounter);
  SetSlotNumber(GetKey(KeyCounter), FKeySize, Value);
  SetIsDirty(true);
}

int32_t TPage::GetLowerKeyCount(int32_t KeyCounter) const {
  if (IsLeaf()) return 1;
  if (FHeader.NumberOfKeys == 0) return 0;
  return SlotLowerKeyCount(GetKey(KeyCounter), FKeySize);
}

void TPage::SetLowerKeyCount(int32_t KeyCounter, int32_t Value) {
  if (IsLeaf() || FNoKeyStatistics || FHeader.NumberOfKeys == 0) return;
  NoteChange(KeyCounter, KeyCounter);
  SetSlotLowerKeyCount(GetKey(KeyCounter), FKeySize, Value);
  SetIsDirty(true);
}

void TPage::IncLowerKeyCount(int32_t KeyCounter) {
  if (IsLeaf() || FNoKeyStatistics || FHeader.NumberOfKeys == 0) return;
  if (FObserver != nullptr) FObserver->CountChanging(*this, KeyCounter, 1);
  uint8_t* slot = GetKey(KeyCounter);
  SetSlotLowerKeyCount(slot, FKeySize, SlotLowerKeyCount(slot, FKeySize) + 1);
  SetIsDirty(true);
}

void TPage::DecLowerKeyCount(int32_t KeyCounter) {
  if (IsLeaf() || FNoKeyStatistics || FHeader.NumberOfKeys == 0) return;
  if (FObserver != nullptr) FObserver->CountChanging(*this, KeyCounter, -1);
  uint8_t* slot = GetKey(KeyCounter);
  SetSlotLowerKeyCount(slot, FKeySize, SlotLowerKeyCount(slot, FKeySize) - 1);
  SetIsDirty(true);
}

int32_t TPage::TotalLowerKeyCount() const {
  if (IsLeaf()) return FHeader.NumberOfKeys;
  int32_t total = 0;
  for (int32_t i = 1; i <= FHeader.NumberOfKeys; ++i) {
    total += SlotLowerKeyCount(GetKey(i), FKeySize);
  }
  return total;
}

// For interior slots with counts 5, 3 and 4, KeyCounter 3 gives 8, and GetKeyCountFrom(3) gives
// the other 4 of the 12. A position past the last slot sums them all.
int32_t TPage::GetPageKeyCount(int32_t KeyCounter) const {
  if (IsLeaf()) return KeyCounter - 1;
  const int32_t last = std::min<int32_t>(KeyCounter - 1, FHeader.NumberOfKeys);
  int32_t total = 0;
  for (int32_t i = 1; i <= last; ++i) total += SlotLowerKeyCount(GetKey(i), FKeySize);
  return total;
}

int32_t TPage::GetKeyCountFrom(int32_t KeyCounter) const {
  const int32_t count = FHeader.NumberOfKeys;
  // One past the last key gives 0, and positions further on are raised to 0 from a negative
  // result.
  if (IsLeaf()) return std::max(count - KeyCounter + 1, 0);
  int32_t total = 0;
  for (int32_t i = std::max(KeyCounter, 1); i <= count; ++i)
    total += SlotLowerKeyCount(GetKey(i), FKeySize);
  return total;
}

// Counts packed entries, not in-memory slots. For a page buffer of 4080 and a key size of 20, a
// leaf takes 4080 / 24 = 170 keys and an interior page with statistics 4080 / 28 = 145.
int32_t TPage::MaximumKeys() const {
  const bool counted = !IsLeaf() && !FNoKeyStatistics;
  return std::max(PageBufferSize(), 0) / (FKeySize + (counted ? 8 : 4));
}

// Slots in memory are not bound by the block, so a page can hold too much until it is written. An
// exactly full page does not count as overflowed.
bool TPage::PageDataOverflowed() const {
  if (IsCompressedLeaf(KeyFormat(), FHeader.PageType)) {
    return FHeader.CompressedSize > PageBufferSize();
  }
  return FHeader.NumberOfKeys > MaximumKeys();
}

uint16_t TPage::CalcDuplicateBytes(int32_t KeyCounter) const {
  // The qualifier is needed: the bare name would find this member instead of the free function.
  return arca::CalcDuplicateBytes(KeyFormat(), Buffer(), KeyCounter);
}

uint16_t TPage::CalcTrailingBytes(int32_t KeyCounter, uint16_t DuplicateBytes) const {
  return arca::CalcTrailingBytes(KeyFormat(), Buffer(), KeyCounter, DuplicateBytes);
}

uint8_t TPage::DuplicateBytes(int32_t KeyCounter) const {
  return SlotDuplicateBytes(GetKey(KeyCounter), FKeySize);
}

uint8_t TPage::TrailingBytes(int32_t KeyCounter) const {
  return SlotTrailingBytes(GetKey(KeyCounter), FKeySize);
}

int32_t TPage::EntrySize(int32_t KeyCounter) const {
  const uint8_t* slot = GetKey(KeyCounter);
  return CompressedEntrySize(KeyFormat(), SlotDuplicateBytes(slot, FKeySize),
                             SlotTrailingBytes(slot, FKeySize));
}

void TPage::SetCompressedSize(int32_t Value) {
  if (Value < 0 || Value > std::numeric_limits<uint16_t>::max()) Corrupt();
  if (FHeader.CompressedSize == Value) return;
  // The empty range 1 .. 0 reports a change to the header alone.
  NoteChange(1, 0);
  FHeader.CompressedSize = uint16_t(Value);
  SetIsDirty(true);
}

// A key's duplicate count depends on the key before it, so inserting or deleting slot i also
// affects slot i + 1. Each affected entry is subtracted at its old size, recounted, then added at
// its new size. For a replaced key the size balances when the call with Inserted false runs before
// UpdateKey and the one with true after it.
void TPage::AdjustKeyCompression(int32_t KeyCounter, bool Inserted, bool CountsOnly) {
  if (!IsCompressedLeaf(KeyFormat(), FHeader.PageType)) {
    SetCompressedSize(0);
    return;
  }
  const int32_t count = FHeader.NumberOfKeys;
  const int32_t i = KeyCounter;
  if (i < 1 || i > count) Corrupt();
  // Slot i + 1 may lie past the last key, which the observer's contract allows.
  NoteChange(i, i + 1);
  const bool usesDuplicate = FKeyCompressionType != icTrailingByte;
  const bool usesTrailing = FKeyCompressionType != icDuplicateByte;
  int32_t size = FHeader.CompressedSize;
  auto account = [&](int32_t slot, int32_t sign) {
    if (!CountsOnly) size += sign * EntrySize(slot);
  };
  auto setCounts = [&](int32_t slot, uint16_t d) {
    uint8_t* key = GetKey(slot);
    if (usesDuplicate) SlotDuplicateBytes(key, FKeySize) = uint8_t(d);
    if (usesTrailing) SlotTrailingBytes(key, FKeySize) = uint8_t(CalcTrailingBytes(slot, d));
  };

  if (Inserted) {
    // The entry is not in the size yet, so nothing is subtracted first.
    setCounts(i, usesDuplicate ? CalcDuplicateBytes(i) : 0);
    account(i, 1);
    if (usesDuplicate && i < count) {
      account(i + 1, -1);
      setCounts(i + 1, CalcDuplicateBytes(i + 1));
      account(i + 1, 1);
    }
  } else {
    account(i, -1);
    if (usesDuplicate && i < count) {
      account(i + 1, -1);
      // Slot i is still present, so the next key is compared with the one before i. Deleting
      // "abde" from "abca", "abde", "abdf" leaves "abdf" sharing 2 bytes with "abca" instead of 3
      // with "abde". Without a key before it, the count is 0.
      const uint16_t d = i == 1 ? 0 : CommonPrefixLength(GetKey(i - 1), GetKey(i + 1), FKeySize);
      setCounts(i + 1, d);
      account(i + 1, 1);
    }
  }
  // Needed here because SetCompressedSize returns early when the size is unchanged, though the
  // counts may differ.
  SetIsDirty(true);
  if (!CountsOnly) SetCompressedSize(size);
}

void TPage::CalcCompressedSize() {
  SetCompressedSize(CalcCompressedKeysSize(KeyFormat(), Buffer(), FHeader.NumberOfKeys));
}

// Only the header changes; slots are not converted, although IsLeaf and the packed format follow
// the type.
void TPage::SetPageType(uint8_t Value) {
  if (FHeader.PageType == Value) return;
  NoteChange(1, 0);
  FHeader.PageType = Value;
  SetIsDirty(true);
}

void TPage::SetNumberOfKeys(uint16_t Value) {
  const uint16_t count = FHeader.NumberOfKeys;
  // Reports just the slots gained or lost: going from 3 to 5 or from 5 to 3 both give 4 .. 5.
  if (count != Value) NoteChange(std::min(count, Value) + 1, std::max(count, Value));
  // Runs even for an unchanged count, so the content size is brought in line with it.
  SizeSlots(Value);
  if (count == Value) return;
  FHeader.NumberOfKeys = Value;
  SetIsDirty(true);
}

void TPage::SetLeftNumber(int32_t Value) {
  // An unchanged value returns early, so it neither reaches the observer nor makes the page dirty.
  if (FHeader.LeftNumber == Value) return;
  NoteChange(1, 0);
  FHeader.LeftNumber = Value;
  SetIsDirty(true);
}

void TPage::SetRightNumber(int32_t Value) {
  if (FHeader.RightNumber == Value) return;
  NoteChange(1, 0);
  FHeader.RightNumber = Value;
  SetIsDirty(true);
}

}  // namespace arca
