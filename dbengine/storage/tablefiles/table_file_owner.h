// TTableFileOwner: what the data, index and BLOB files of a table ask of the shared open table
// that owns them. The shared open table derives from it; tests supply small owners of their own.
#pragma once

#include <cstdint>
#include <string>

#include "dbengine/storage/util/md5_digest.h"

namespace arca {

class TDataEngine;

class TTableFileOwner {
 public:
  virtual TDataEngine& DataEngine() const = 0;

  // The bare table name, the name shown in messages and the folder's name for messages.
  virtual std::string TableName() const = 0;
  virtual std::string ProperTableName() const = 0;
  virtual std::string ProperDataDirectoryName() const = 0;

  // The owning session's settings: every write is flushed to the operating system; change
  // detection happens only when the table is locked (not lazily on a cache miss).
  virtual bool ForceBufferFlush() const = 0;
  virtual bool StrictChangeDetection() const = 0;

  // The table takes part in a transaction.
  virtual bool InTransaction() const = 0;
  // Set by the files whenever they write anything; cleared when the table really closes.
  virtual bool WrittenTo() const = 0;
  virtual void SetWrittenTo(bool Value) = 0;

  // The table's cipher: whether the table is encrypted, and enciphering or deciphering Size bytes
  // in place with the table's password.
  virtual bool Encrypted() const = 0;
  virtual void Encrypt(void* Buffer, int32_t Size) = 0;
  virtual void Decrypt(void* Buffer, int32_t Size) = 0;
  // Finds the password whose digest an encrypted data file carries, asking the session's
  // password callback when none is known; raises when none fits.
  virtual void VerifyDigest(const TMD5Digest& Digest) = 0;

  // Block sizes of the index and BLOB files, from the data file's header.
  virtual int32_t IndexPageSize() const = 0;
  virtual int32_t BlobBlockSize() const = 0;

 protected:
  ~TTableFileOwner() = default;
};

}  // namespace arca
