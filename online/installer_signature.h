// The check of a downloaded installer: a detached signature (SHA-256, RSA or ECDSA) over the whole
// file, verified with OpenSSL against the publisher's public key (a PEM file, an installation
// setting).
#pragma once

#include <QByteArray>
#include <string>

namespace tessaro {

// True when signature is a valid signature of the file's contents by the key in publicKeyPemFile;
// a missing key, an unreadable file or a malformed signature give false.
bool VerificaFirmaInstallatore(const std::string& file, const QByteArray& signature,
                               const std::string& publicKeyPemFile);

}  // namespace tessaro
