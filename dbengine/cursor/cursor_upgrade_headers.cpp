// Header reads of open and closed tables; an older data header is read in its own layout and
// converted to the current one.
#include <string>

#include "dbengine/cursor/cursor_upgrade_work.h"
#include "dbengine/storage/util/memory_wipe.h"
#include "platform/rtl/date_time.h"

namespace arca {

namespace {

// Reads a table's headers and finds the password an encrypted table needs. An open table answers
// from FDataTable; for a closed one GetDataHeader opens the data file and lets the version byte
// choose between the current layout and the older one, which ConvertLegacyHeader turns into the
// current form. ConvertLegacyHeader and RequirePassword also serve UpgradeTable, so a change to
// either affects upgrades as well as plain header reads.
constexpr int32_t kUpgradeIndexPageSize = 4096;

// The session's password whose digest is Digest, asking while it has none.
TDataPassword* RequirePasswordForDigest(TDataSession& Session, const TMD5Digest& Digest) {
  TDataPassword* password = nullptr;
  while ((password = Session.FindPassword(Digest)) == nullptr)
    if (!Session.AskForPassword()) return nullptr;
  return password;
}

}  // namespace

// Looks the password up by its text and prompts after each miss, until a lookup succeeds or the
// prompt returns false. An empty Password gets one lookup and no prompt. UpgradeTable and
// GetDataHeader turn a null result into ARCA_NOTSUFFTABLERIGHTS.
TDataPassword* RequirePassword(TDataSession& Session, std::string_view Password) {
  TDataPassword* password = nullptr;
  while ((password = Session.GetDataPassword(Password)) == nullptr)
    if (Password.empty() || !Session.AskForPassword()) return nullptr;
  return password;
}

TDataHeader ConvertLegacyHeader(const TLegacyDataHeader& Old, const TMD5Digest& Signature) {
  TDataHeader header;
  header.UpdateStamp = Old.UpdateStamp;
  header.VersionNum = Old.VersionNum;
  header.FileSignature = Signature;
  header.NextFreeRecord = Old.NextFreeRecord;
  header.NextEndingRecord = Old.NextEndingRecord;
  header.LastRecordID = Old.LastRecordID;
  header.LastAutoIncID = Old.LastRecordID;
  header.RecordCount = 0;
  header.RecordLength = Old.RecordLength;
  header.FieldCount = Old.FieldCount;
  header.BlobFieldCount = Old.BlobFieldCount;
  header.BlobBlockSize = Old.BlobBlockSize;
  header.LastBlobSignature = Old.LastBlobSignature;
  header.IndexPageSize = kUpgradeIndexPageSize;
  header.LastUpdated = Old.LastUpdated - platform::DateDelta;
  header.Description = Old.Description;
  header.Encrypted = Old.Encrypted;
  // The sort ID fills the upper 16 bits and the language ID the lower: 1 and 1031 give 65536 +
  // 1031 = 66567.
  header.LocaleID = static_cast<int32_t>((uint32_t(Old.SortID) << 16) | Old.LanguageID);
  header.UserMajorVersion = Old.UserMajorVersion;
  header.UserMinorVersion = Old.UserMinorVersion;
  return header;
}

// On a closed table Header keeps whatever the caller put in it.
void TDataCursor::GetIndexHeader(TIndexHeader& Header) const {
  if (FIsOpen) FDataTable->GetIndexHeader(Header);
}

void TDataCursor::GetBlobHeader(TBlobHeader& Header) const {
  if (FIsOpen && FDataTable->BlobFieldCount() > 0) FDataTable->GetBlobHeader(Header);
}

void TDataCursor::GetDataHeader(TDataHeader& Header, std::string& Password) {
  Password.clear();
  TDataSession& session = FDataDirectory->DataSession();
  if (FIsOpen) {
    FDataTable->GetDataHeader(Header);
    // An open table never prompts here: when the session no longer holds the password, Password
    // stays empty and the call still succeeds.
    if (Header.Encrypted) {
      const TDataPassword* password = session.FindPassword(Header.Digest);
      if (password != nullptr) Password = password->Password();
    }
    return;
  }
  TDataEngine& engine = DataEngine();
  TEngineFile file(engine);
  file.SetFileName(FDataDirectory->Directory() + FTableName + engine.DataExtension());
  file.SetInMemory(FDataDirectory->InMemory());
  file.OpenFile();
  uint8_t bytes[kDataHeaderSize] = {};
  {
    TFileSectionLock section(file);
    file.Seek(0, 0);
    file.Read(bytes, kDataHeaderSize, true);
  }
  file.CloseFile();
  // The version byte has the same offset in both layouts, so it can be checked before either
  // reader interprets the rest.
  const uint8_t version = bytes[kLegacyVersionOffset];
  if (!TDataEngine::ValidVersion(version)) RaiseError(ARCA_BADSIGNATURE);
  std::string oldPassword;
  if (version == kDataFileVersion) {
    ReadDataHeader(bytes, Header);
    if (!engine.IsAcceptedSignature(Header.FileSignature)) RaiseError(ARCA_BADSIGNATURE);
  } else {
    TLegacyDataHeader old;
    ReadLegacyDataHeader(bytes, old);
    Header = ConvertLegacyHeader(old, engine.SignatureDigest());
    oldPassword = std::move(old.Password);
    WipeString(old.Password);
  }
  if (!Header.Encrypted) return;
  const TDataPassword* password = oldPassword.empty()
                                      ? RequirePasswordForDigest(session, Header.Digest)
                                      : RequirePassword(session, oldPassword);
  WipeString(oldPassword);
  if (password == nullptr) RaiseError(ARCA_NOTSUFFTABLERIGHTS);
  Password = password->Password();
}

// Reads the file again on each call and overwrites the same member, so an earlier returned
// reference shows the newer header. On an encrypted table the call may prompt for a password.
const TDataHeader& TDataCursor::ClosedDataHeader() const {
  auto& self = const_cast<TDataCursor&>(*this);
  self.GetDataHeader(FClosedDataHeader, FClosedPassword);
  return FClosedDataHeader;
}

}  // namespace arca
