// TDataCursorBase: what a database folder (TDataDirectory) asks of the cursors it keeps.
//
// A folder owns the cursors opened in it: a cursor registers itself with AddDataCursor when it is
// created and unregisters with RemoveDataCursor when it is destroyed; the folder frees the cursors
// still registered when it is freed. The table cursor derives from this class.
#pragma once

namespace arca {

class TDataCursorBase {
 public:
  TDataCursorBase() = default;
  virtual ~TDataCursorBase() = default;
  TDataCursorBase(const TDataCursorBase&) = delete;
  TDataCursorBase& operator=(const TDataCursorBase&) = delete;

  // Closes the cursor (dropping the buffers of a temporary table) and frees everything it owns;
  // the cursor stays registered with its folder. Called when the folder is reset with its
  // cursors.
  virtual void Reset() = 0;
  // Each of the cursor's callbacks that is set gets NewClientData as its client data.
  virtual void CheckCallbacks(void* NewClientData) = 0;
};

}  // namespace arca
