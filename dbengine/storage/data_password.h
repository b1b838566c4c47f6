// TDataPassword: one table password of a session, with its MD5 digest and the cipher context that
// the engine's CryptoInit makes from that digest.
//
// An encrypted table stores the digest of its password enciphered with that password's own
// context; CompareDigest recognises it. Passwords compare byte for byte. The text, the digest and
// an owned context are zeroed when the entry is freed, the text already when its session parks
// the entry; the text is never logged or shown.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dbengine/storage/util/md5_digest.h"

namespace arca {

class TDataSession;

class TDataPassword {
 public:
  explicit TDataPassword(TDataSession* Owner) : FDataSession(Owner) {}
  ~TDataPassword();
  TDataPassword(const TDataPassword&) = delete;
  TDataPassword& operator=(const TDataPassword&) = delete;

  // Takes the text, its digest and a new cipher context keyed with the 16 digest bytes through
  // the owner's engine (CryptoInit). A failure of CryptoInit propagates.
  void Initialize(std::string_view Password);

  // Deciphers a copy of Value's 16 bytes with this entry's context (one chain) and compares the
  // result with Digest.
  bool CompareDigest(const TMD5Digest& Value) const;
  // Value equals the password, byte for byte.
  bool ComparePassword(std::string_view Value) const;

  // Takes Value's text, digest and context pointer; the context stays Value's (this entry does
  // not own or free it, DataSize is 0). A context this entry owned before is released.
  void Copy(const TDataPassword& Value);

  TDataSession* DataSession() const { return FDataSession; }
  const std::string& Password() const { return FPassword; }
  const TMD5Digest& Digest() const { return FDigest; }
  void* Data() const { return FData; }
  // Bytes of the owned context; 0 when this entry owns none.
  int32_t DataSize() const { return FDataSize; }

 private:
  // A parked entry (a password deleted from its session) keeps its digest and context but not its
  // text, which the session gives back when the password is added again.
  friend class TDataSession;
  void Park();
  void Unpark(std::string_view Password);

  // Zeroes and frees an owned context; forgets a borrowed one.
  void ReleaseData();
  void WipeSecrets();

  TDataSession* FDataSession;
  std::string FPassword;
  TMD5Digest FDigest{};
  void* FData = nullptr;
  int32_t FDataSize = 0;
};

}  // namespace arca
