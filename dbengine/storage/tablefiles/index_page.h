// TPage: one page of an index file in the buffer cache, decoded into a vector of fixed-stride key
// slots (layout: index_page_format.h), or, for a data page, its raw buffer.
//
// The key parameters (KeySize, KeyUnique, KeyCompressionType, NoKeyStatistics) come from the
// index definition of the slot the page is initialised for. Every change marks the page dirty.
// KeyCounter is a 1-based slot number; the accessors expect one in 1 .. NumberOfKeys, the
// operations that move slots check theirs and raise ARCA_INDEXCORRUPT for one out of range.
//
// A leaf of a compressed index keeps per slot its duplicate-byte and trailing-byte counts and the
// page its packed size (CompressedSize), updated per change by AdjustKeyCompression, so that
// PageDataOverflowed is known at once.
//
// Change observer: a page with an observer tells it before every change which slots the change
// touches (TPageObserver), so that an undo journal can keep the first image of just those slots;
// an inserted key and a count step are told as such, since the slots an insert moves up keep
// their bytes and a count step is undone by the opposite step. Code that writes
// slot bytes itself (through GetKey) calls NoteChange first.
#pragma once

#include <cstdint>
#include <span>

#include "dbengine/storage/format/index_page_format.h"
#include "dbengine/storage/tablefiles/buffered_file.h"

namespace arca {

class TIndexFile;
class TPage;

class TPageObserver {
 public:
  // Page is about to change slots FirstSlot .. LastSlot (positions 1-based, also ones past the
  // keys it holds now; an empty range when only the header changes). Its content is still the
  // one before the change.
  virtual void PageChanging(const TPage& Page, int32_t FirstSlot, int32_t LastSlot) = 0;
  // Page is about to open slot Slot for a new key, moving the slots from Slot on up by one.
  virtual void SlotInserting(const TPage& Page, int32_t Slot) = 0;
  // Page is about to add Delta to the lower-key count of slot Slot, its only change.
  virtual void CountChanging(const TPage& Page, int32_t Slot, int32_t Delta) = 0;

 protected:
  ~TPageObserver() = default;
};

// What a page holds besides its slots: the header and the key parameters it was laid out for.
struct TPageLayout {
  TPageHeader Header;
  uint16_t KeySize = 0;
  bool KeyUnique = false;
  TIndexCompression KeyCompressionType = icNone;
  bool NoKeyStatistics = false;
};

class TPage : public TBuffer {
 public:
  explicit TPage(TIndexFile& Owner);
  TPage(TIndexFile& Owner, TUnsetContent);

  // Other's size, content, number and dirty flag, its header and its key parameters.
  void Copy(const TBuffer& Other) override;
  void Copy(const TPage& Other);
  // The buffer step for the content (Size bytes; the allocation past it is not cleared) and an
  // empty header, then the key parameters of index slot DefinitionPos (no index, all 0, for a
  // position above 31, 128 and 255 among them).
  void Initialize(uint8_t DefinitionPos) override;
  // Initialize without clearing the content, which Read fills or clears.
  void InitializeForRead(uint8_t DefinitionPos) override;
  // The buffer rule; when it takes the page: deciphers it in place (encrypted table), takes the
  // header and unpacks the entries. A key count, compression count or entry that does not fit
  // raises ARCA_INDEXCORRUPT, and the page is left empty. The packed size of a compressed leaf is
  // taken from its entries. The content the entries do not fill is cleared (an empty page's, a
  // data page's past the page buffer size).
  void Read(uint8_t* Source) override;
  // Header, packed entries (the rest of the page zero), then enciphers the page in place
  // (encrypted table). Slots whose counts cannot be packed or that do not fit raise
  // ARCA_INDEXCORRUPT.
  void Write(uint8_t* Target) override;

  // Sizes the content to the page buffer size: the data area of a data page.
  void AllocateBuffer();

  uint8_t* GetKey(int32_t KeyCounter) const { return KeySlot(Buffer(), FKeySize, KeyCounter); }
  // Opens a slot after KeyCounter (0: first), copies KeySize bytes of NewBuffer into its key and
  // advances KeyCounter to it. Number, count and compression bytes are the caller's to set.
  void InsertKey(const void* NewBuffer, int32_t& KeyCounter);
  void UpdateKey(const void* NewBuffer, int32_t KeyCounter);
  // Removes the slot; KeyCounter is lowered to NumberOfKeys when it is above it.
  void DeleteKey(int32_t& KeyCounter);

  // 0 on an empty page.
  int32_t GetRecordNumber(int32_t KeyCounter) const;
  // Nothing on an empty page.
  void SetRecordNumber(int32_t KeyCounter, int32_t Value);
  // 1 on a leaf, 0 on an empty page, else the slot's count.
  int32_t GetLowerKeyCount(int32_t KeyCounter) const;
  // Nothing on a leaf, with NoKeyStatistics or on an empty page.
  void SetLowerKeyCount(int32_t KeyCounter, int32_t Value);
  void IncLowerKeyCount(int32_t KeyCounter);
  void DecLowerKeyCount(int32_t KeyCounter);
  // NumberOfKeys on a leaf, else the sum of the slot counts.
  int32_t TotalLowerKeyCount() const;
  // Leaf keys left of the slot: KeyCounter - 1 on a leaf, else the counts of the slots before it.
  int32_t GetPageKeyCount(int32_t KeyCounter) const;
  // Leaf keys from the slot on: NumberOfKeys - KeyCounter + 1 on a leaf, else the counts of the
  // slot and those after it.
  int32_t GetKeyCountFrom(int32_t KeyCounter) const;

  // buffer size div (KeySize + 8) on an interior page with statistics, else div (KeySize + 4).
  int32_t MaximumKeys() const;
  // More keys than MaximumKeys (interior pages, uncompressed leaves) or, on a compressed leaf, a
  // packed size above the buffer size.
  bool PageDataOverflowed() const;

  // Compression counts of leaf slots (index_page_format.h).
  uint16_t CalcDuplicateBytes(int32_t KeyCounter) const;
  uint16_t CalcTrailingBytes(int32_t KeyCounter, uint16_t DuplicateBytes) const;
  uint8_t DuplicateBytes(int32_t KeyCounter) const;
  uint8_t TrailingBytes(int32_t KeyCounter) const;
  // Keeps the counts of slot KeyCounter and of the slot after it, and the packed size (unless
  // CountsOnly), right after slot KeyCounter was inserted or given a new key (Inserted), or before
  // it is deleted (not Inserted). On an interior page or without compression only sets
  // CompressedSize to 0.
  void AdjustKeyCompression(int32_t KeyCounter, bool Inserted, bool CountsOnly);
  // CompressedSize := the packed size of all slots from their stored counts; 0 for icNone.
  void CalcCompressedSize();

  const TPageHeader& Header() const { return FHeader; }
  uint8_t PageType() const { return FHeader.PageType; }
  void SetPageType(uint8_t Value);
  uint16_t NumberOfKeys() const { return FHeader.NumberOfKeys; }
  // Also sizes the slot vector to Value x (KeySize + 10) bytes.
  void SetNumberOfKeys(uint16_t Value);
  int32_t LeftNumber() const { return FHeader.LeftNumber; }
  void SetLeftNumber(int32_t Value);
  int32_t RightNumber() const { return FHeader.RightNumber; }
  void SetRightNumber(int32_t Value);
  uint16_t CompressedSize() const { return FHeader.CompressedSize; }
  uint16_t KeySize() const { return FKeySize; }
  // The bytes of one slot in the decoded form.
  int32_t SlotStride() const { return KeySlotStride(FKeySize); }
  bool KeyUnique() const { return FKeyUnique; }
  TIndexCompression KeyCompressionType() const { return FKeyCompressionType; }
  bool NoKeyStatistics() const { return FNoKeyStatistics; }
  bool IsLeaf() const { return IsLeafPageType(FHeader.PageType); }

  // --- Undo images ---
  void SetObserver(TPageObserver* Observer) { FObserver = Observer; }
  TPageObserver* Observer() const { return FObserver; }
  // Tells the observer (if any) that slots FirstSlot .. LastSlot are about to change.
  void NoteChange(int32_t FirstSlot, int32_t LastSlot) const {
    if (FObserver != nullptr) FObserver->PageChanging(*this, FirstSlot, LastSlot);
  }
  TPageLayout Layout() const;
  // Takes out slot InsertedSlot when the page holds one there (0: none; the slot a change opened,
  // the ones after it moving down), then takes Layout, sizes the slots to its key count and copies
  // Slots, whole slots of its stride, in from slot FirstSlot; the other slots stay as they are.
  // Marks the page dirty.
  void Restore(const TPageLayout& Layout, int32_t InsertedSlot, int32_t FirstSlot,
               std::span<const uint8_t> Slots);

 private:
  TIndexFile& IndexFile() const;
  TPageKeyFormat KeyFormat() const {
    return {FKeySize, FKeyUnique, FKeyCompressionType, FNoKeyStatistics};
  }
  int32_t PageBufferSize() const;
  // An empty header and the key parameters of index slot DefinitionPos (see Initialize).
  void TakeLayout(uint8_t DefinitionPos);
  // Sizes the content to Count slots, growing the allocation ahead of need so that inserts do
  // not reallocate one slot at a time.
  void SizeSlots(int32_t Count);
  void SetCompressedSize(int32_t Value);
  // The packed size of slot KeyCounter from its stored counts.
  int32_t EntrySize(int32_t KeyCounter) const;
  [[noreturn]] void Corrupt() const;

  TPageHeader FHeader;
  uint16_t FKeySize = 0;
  bool FKeyUnique = false;
  TIndexCompression FKeyCompressionType = icNone;
  bool FNoKeyStatistics = false;
  TPageObserver* FObserver = nullptr;
};

}  // namespace arca
