/*
 * Verifies a detached signature by streaming the file through OpenSSL's digest verification with a
 * public key read from a PEM file. Every failure on the way gives false.
 */
#include "online/installer_signature.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace tessaro {
namespace {

// unique_ptr skips the deleter for a null pointer, so a failed fopen never reaches fclose.
struct TFileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using TFile = std::unique_ptr<FILE, TFileCloser>;

// The result owns the key; it is null when the file cannot be opened or parsed.
std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> LeggiChiave(const std::string& pemFile) {
  TFile file(std::fopen(pemFile.c_str(), "rb"));
  EVP_PKEY* key = file ? PEM_read_PUBKEY(file.get(), nullptr, nullptr, nullptr) : nullptr;
  return {key, &EVP_PKEY_free};
}

}  // namespace

bool VerificaFirmaInstallatore(const std::string& file, const QByteArray& signature,
                               const std::string& publicKeyPemFile) {
  const auto key = LeggiChiave(publicKeyPemFile);
  TFile input(std::fopen(file.c_str(), "rb"));
  if (!key || !input || signature.isEmpty()) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                  &EVP_MD_CTX_free);
  if (!context ||
      EVP_DigestVerifyInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1)
    return false;
  // Reads in blocks of 65536 bytes: a file of 150000 takes two full ones and one of 18928.
  std::vector<unsigned char> buffer(1 << 16);
  size_t read;
  while ((read = std::fread(buffer.data(), 1, buffer.size(), input.get())) > 0)
    if (EVP_DigestVerifyUpdate(context.get(), buffer.data(), read) != 1) return false;
  // fread also returns 0 on an error, which must not pass for the end of the file.
  if (std::ferror(input.get())) return false;
  // Only 1 is a match; 0 and negative values are failures.
  return EVP_DigestVerifyFinal(context.get(),
                               reinterpret_cast<const unsigned char*>(signature.constData()),
                               size_t(signature.size())) == 1;
}

}  // namespace tessaro
