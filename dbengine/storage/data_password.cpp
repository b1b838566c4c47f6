/*
 * Turns a password into an MD5 digest and an engine cipher context, then recognises stored digests
 * by deciphering them with that context. Initialize must succeed before CompareDigest is used.
 * FDataSize doubles as the ownership mark for FData.
 */
#include "dbengine/storage/data_password.h"

#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/util/memory_buffers.h"
#include "dbengine/storage/util/memory_wipe.h"

namespace arca {

TDataPassword::~TDataPassword() {
  ReleaseData();
  WipeSecrets();
}

void TDataPassword::ReleaseData() {
  // A borrowed context has size 0, so only its pointer is dropped; its owner still frees it.
  if (FDataSize > 0) {
    WipeMemory(FData, static_cast<size_t>(FDataSize));
    FreeMemAndNil(FData);
  }
  FData = nullptr;
  FDataSize = 0;
}

void TDataPassword::WipeSecrets() {
  WipeString(FPassword);
  WipeMemory(&FDigest, sizeof(FDigest));
}

void TDataPassword::Initialize(std::string_view Password) {
  ReleaseData();
  WipeSecrets();
  FPassword = Password;
  MD5DigestOfString(FPassword, FDigest);
  uint8_t key[kMD5DigestSize];
  MD5DigestToBytes(FDigest, key);
  void* data = nullptr;
  int32_t dataSize = 0;
  // FData is set only after CryptoInit succeeds, and the key copy is wiped on both paths.
  try {
    FDataSession->DataEngine()->CryptoInit(key, static_cast<int32_t>(sizeof(key)), data, dataSize);
  } catch (...) {
    WipeMemory(key, sizeof(key));
    throw;
  }
  WipeMemory(key, sizeof(key));
  FData = data;
  FDataSize = dataSize;
}

void TDataPassword::Park() {
  WipeString(FPassword);
}

void TDataPassword::Unpark(std::string_view Password) {
  FPassword = Password;
}

bool TDataPassword::CompareDigest(const TMD5Digest& Value) const {
  uint8_t bytes[kMD5DigestSize];
  MD5DigestToBytes(Value, bytes);
  // Decrypt works in place, so the local copy keeps the caller's digest intact.
  FDataSession->DataEngine()->Decrypt(FData, bytes, static_cast<int32_t>(sizeof(bytes)));
  const bool equal = MD5DigestsEqual(MD5DigestFromBytes(bytes), FDigest);
  WipeMemory(bytes, sizeof(bytes));
  return equal;
}

bool TDataPassword::ComparePassword(std::string_view Value) const {
  return std::string_view(FPassword) == Value;
}

void TDataPassword::Copy(const TDataPassword& Value) {
  // Copying onto itself would release and wipe the source first.
  if (&Value == this) return;
  ReleaseData();
  WipeSecrets();
  FPassword = Value.FPassword;
  FDigest = Value.FDigest;
  FData = Value.FData;
}

}  // namespace arca
