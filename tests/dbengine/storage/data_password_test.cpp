/*
 * Checks how a password becomes an MD5 digest and a Blowfish context, and how a session adds,
 * parks, finds and asks for its passwords. Each test gets a fresh session; a TDataPassword built
 * directly on it stays out of the session's list, while AddPassword puts an entry in. StoredDigest
 * plays the part of an encrypted table, and CompareDigest and FindPassword are tried against the
 * value it gives. The last tests cover a cipher setup that throws and the order in which databases
 * and passwords end.
 */
#include "dbengine/storage/data_password.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dbengine/storage/data_session.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/util/blowfish.h"
#include "dbengine/storage/util/md5_digest.h"
#include "tests/dbengine/support/engine_fixture.h"

namespace arca {
namespace {

class DataPasswordTest : public test_support::ArcaEngineTest {
 protected:
  void SetUp() override {
    ArcaEngineTest::SetUp();
    Engine().StartDataSession(FSession);
  }

  TDataSession& Session() { return *FSession; }

  // The digest an encrypted table stores: its password's digest enciphered with that password's
  // own context.
  TMD5Digest StoredDigest(const TDataPassword& password) {
    uint8_t bytes[kMD5DigestSize];
    MD5DigestToBytes(password.Digest(), bytes);
    // Works in place, so the plain digest is overwritten. Its 16 bytes make two 8-byte Blowfish
    // blocks, and a comparison must use the same chaining to match.
    Engine().Encrypt(password.Data(), bytes, sizeof(bytes));
    return MD5DigestFromBytes(bytes);
  }

 private:
  TDataSession* FSession = nullptr;
};

TEST_F(DataPasswordTest, InitializeKeysAContextWithTheDigest) {
  TDataPassword password(&Session());
  password.Initialize("Secret");
  TMD5Digest expected;
  MD5DigestOfString("Secret", expected);
  EXPECT_EQ(password.Password(), "Secret");
  EXPECT_TRUE(MD5DigestsEqual(password.Digest(), expected));
  ASSERT_NE(password.Data(), nullptr);
  // A password that made its own context reports the context's full size; a copy, tested below,
  // reports 0.
  EXPECT_EQ(password.DataSize(), static_cast<int32_t>(sizeof(TBlowfishContext)));
  EXPECT_EQ(password.DataSession(), &Session());

  // The context is keyed with the 16 digest bytes.
  uint8_t key[kMD5DigestSize];
  MD5DigestToBytes(expected, key);
  TBlowfishContext reference;
  BlowfishInit(reference, key, sizeof(key), nullptr);
  uint8_t block[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  uint8_t referenceBlock[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // One side goes through the engine, the other through a context keyed by hand. Equal output for
  // the same block shows that TDataPassword used the digest as key and not the text.
  Engine().Encrypt(password.Data(), block, sizeof(block));
  BlowfishEncryptCBC(reference, referenceBlock, referenceBlock);
  EXPECT_EQ(std::vector<uint8_t>(block, block + 8),
            std::vector<uint8_t>(referenceBlock, referenceBlock + 8));
}

TEST_F(DataPasswordTest, PasswordsCompareByteForByte) {
  TDataPassword password(&Session());
  // The explicit length keeps the zero byte and the x behind it: seven bytes in all. Built from
  // the literal alone, the string would stop after five.
  password.Initialize(std::string("Citt\xE0\0x", 7));
  EXPECT_TRUE(password.ComparePassword(std::string("Citt\xE0\0x", 7)));
  // Each of these differs in one respect: cut at the zero byte, upper-cased before it, first
  // letter in lower case, last letter after the zero in upper case, or empty.
  for (const std::string& other :
       {std::string("Citt\xE0"), std::string("CITT\xC0\0x", 7), std::string("citt\xE0\0x", 7),
        std::string("Citt\xE0\0X", 7), std::string()})
    EXPECT_FALSE(password.ComparePassword(other));
}

TEST_F(DataPasswordTest, CompareDigestRecognisesOnlyItsOwnStoredDigest) {
  TDataPassword alpha(&Session());
  alpha.Initialize("alpha");
  TDataPassword beta(&Session());
  beta.Initialize("beta");

  const TMD5Digest stored = StoredDigest(alpha);
  EXPECT_TRUE(alpha.CompareDigest(stored));
  EXPECT_TRUE(alpha.CompareDigest(stored));  // every comparison starts a new chain
  EXPECT_FALSE(beta.CompareDigest(stored));
  EXPECT_FALSE(alpha.CompareDigest(alpha.Digest()));  // the plain digest is not what is stored
}

TEST_F(DataPasswordTest, ACopyBorrowsTheContextAndReleasesItsOwn) {
  TDataPassword original(&Session());
  original.Initialize("original");
  TDataPassword copy(&Session());
  copy.Initialize("replaced");  // its own context is freed by the copy

  // Both objects now point to one context that belongs to original, so original has to outlive
  // copy. Here it does: locals are destroyed in reverse order and copy goes first.
  copy.Copy(original);
  EXPECT_EQ(copy.Password(), "original");
  EXPECT_TRUE(MD5DigestsEqual(copy.Digest(), original.Digest()));
  EXPECT_EQ(copy.Data(), original.Data());
  EXPECT_EQ(copy.DataSize(), 0);
  EXPECT_TRUE(copy.CompareDigest(StoredDigest(original)));

  // Copying onto itself must not release or clear the context before reading it.
  copy.Copy(copy);
  EXPECT_EQ(copy.Data(), original.Data());
}

// --- The session's passwords ---

TEST_F(DataPasswordTest, AddingAPasswordTwiceKeepsOneEntry) {
  Session().AddPassword("Secret");
  TDataPassword* entry = Session().GetDataPassword("Secret");
  ASSERT_NE(entry, nullptr);
  Session().AddPassword("Secret");
  // The same address shows that the second add found the existing entry instead of making a new
  // one.
  EXPECT_EQ(Session().GetDataPassword("Secret"), entry);

  // Case makes another password; an empty text adds nothing.
  EXPECT_FALSE(Session().CheckForPassword("secret"));
  Session().AddPassword("secret");
  EXPECT_NE(Session().GetDataPassword("secret"), entry);
  Session().AddPassword("");
  EXPECT_FALSE(Session().CheckForPassword(""));
}

TEST_F(DataPasswordTest, ADeletedPasswordComesBackAsTheSameEntry) {
  Session().AddPassword("one");
  Session().AddPassword("two");
  TDataPassword* one = Session().GetDataPassword("one");
  TDataPassword* two = Session().GetDataPassword("two");
  void* oneContext = one->Data();

  Session().DeletePassword("one");
  Session().DeletePassword("one");
  Session().DeletePassword("never added");
  EXPECT_FALSE(Session().CheckForPassword("one"));
  EXPECT_EQ(Session().GetDataPassword("two"), two);

  // Reading through the old pointer is valid because deletion keeps the entry object alive; only
  // its text is cleared and the context stays where it was.
  EXPECT_EQ(one->Password(), "");  // parked without its text
  EXPECT_EQ(one->Data(), oneContext);

  Session().AddPassword("one");
  EXPECT_EQ(Session().GetDataPassword("one"), one);
  EXPECT_EQ(one->Password(), "one");
  EXPECT_EQ(one->Data(), oneContext);

  Session().DeleteAllPasswords();
  EXPECT_FALSE(Session().CheckForPassword("one"));
  EXPECT_FALSE(Session().CheckForPassword("two"));
  EXPECT_EQ(two->Password(), "");
  // Added back in the opposite order, so each text has to find its own parked entry and not simply
  // the first free one.
  Session().AddPassword("two");
  Session().AddPassword("one");
  EXPECT_EQ(Session().GetDataPassword("one"), one);
  EXPECT_EQ(Session().GetDataPassword("two"), two);
}

TEST_F(DataPasswordTest, FindPasswordGivesTheEntryThatUnlocksTheTable) {
  for (const char* text : {"alpha", "beta", "gamma"}) Session().AddPassword(text);
  TDataPassword* beta = Session().GetDataPassword("beta");
  const TMD5Digest stored = StoredDigest(*beta);
  EXPECT_EQ(Session().FindPassword(stored), beta);

  // A parked password opens nothing until it is added again.
  Session().DeletePassword("beta");
  EXPECT_EQ(Session().FindPassword(stored), nullptr);
  Session().AddPassword("beta");
  EXPECT_EQ(Session().FindPassword(stored), beta);

  // This password belongs to the session but is not in its list, so the search cannot meet it.
  TDataPassword unknown(&Session());
  unknown.Initialize("delta");
  EXPECT_EQ(Session().FindPassword(StoredDigest(unknown)), nullptr);
}

// A password hook that answers with the next of its texts, added to the session.
struct Answers {
  TDataSession* Session = nullptr;
  std::vector<std::string> Texts;
  int Calls = 0;
};

bool AnswerNextPassword(void* ClientData) {
  auto* answers = static_cast<Answers*>(ClientData);
  // Counted before the check for an empty list, so a refusal counts as a call too.
  ++answers->Calls;
  if (answers->Texts.empty()) return false;
  answers->Session->AddPassword(answers->Texts.front());
  answers->Texts.erase(answers->Texts.begin());
  return true;
}

TEST_F(DataPasswordTest, ThePasswordHookIsAskedUntilAPasswordFitsOrItGivesUp) {
  TDataPassword tablePassword(&Session());
  tablePassword.Initialize("right");
  const TMD5Digest stored = StoredDigest(tablePassword);

  // The search of an encrypted table's open.
  auto search = [&]() -> TDataPassword* {
    // Ends when a password fits or the hook answers false. A hook that kept answering true without
    // adding the right password would keep this loop running.
    for (;;) {
      if (TDataPassword* found = Session().FindPassword(stored)) return found;
      if (!Session().AskForPassword()) return nullptr;
    }
  };

  EXPECT_EQ(search(), nullptr);  // no hook: refused at once

  Answers answers{&Session(), {"wrong", "right"}};
  Session().SetPasswordCallback(&answers, AnswerNextPassword);
  // Nothing fits at first, so the hook adds "wrong"; that does not fit either, so it adds "right",
  // which the third search finds. That makes two calls.
  TDataPassword* found = search();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Password(), "right");
  EXPECT_EQ(answers.Calls, 2);

  Session().DeletePassword("right");
  // "wrong" is still in the session but opens nothing, and the hook has no texts left: one more
  // call, answered false, ends the search.
  EXPECT_EQ(search(), nullptr);
  EXPECT_EQ(answers.Calls, 3);
}

TEST_F(DataPasswordTest, AFailingCipherSetupAddsNothing) {
  Engine().SetCryptoInitCallback(nullptr,
                                 [](void*, const void*, int32_t, void*&, int32_t&) -> bool {
                                   throw std::runtime_error("no cipher");
                                 });
  // The exception passes through AddPassword, and no half-built entry may stay behind to be found
  // later.
  EXPECT_THROW(Session().AddPassword("Secret"), std::runtime_error);
  EXPECT_FALSE(Session().CheckForPassword("Secret"));
  Engine().SetCryptoInitCallback(nullptr, nullptr);
  Session().AddPassword("Secret");
  EXPECT_TRUE(Session().CheckForPassword("Secret"));
}

// A database whose end uses a password context, as a table flushing its encrypted buffers does.
class CipherUsingDirectory : public TDataDirectoryBase {
 public:
  CipherUsingDirectory(TDataEngine& engine, TDataPassword& password)
      : FEngine(engine), FPassword(nullptr) {
    // Borrows the session's context, so this object must end before the password entry that owns
    // it.
    FPassword.Copy(password);
  }
  ~CipherUsingDirectory() override {
    uint8_t block[8] = {};
    FEngine.Encrypt(FPassword.Data(), block, sizeof(block));
  }
  const std::string& Name() const override { return FName; }
  const std::string& Directory() const override { return FName; }
  uint16_t UseCount() const override { return 1; }
  void IncUseCount() override {}
  void DecUseCount() override {}
  bool KeepTablesOpen() const override { return false; }
  void SetKeepTablesOpen(bool) override {}
  bool Resetting() const override { return false; }
  void Reset(bool) override {}

 private:
  TDataEngine& FEngine;
  TDataPassword FPassword;
  std::string FName = "/data/secret/";
};

TEST_F(DataPasswordTest, DatabasesEndBeforeThePasswordsTheirTablesUse) {
  Session().AddPassword("Secret");
  Session().AddDataDirectory(
      new CipherUsingDirectory(Engine(), *Session().GetDataPassword("Secret")), false);
  // Parks the entry but keeps its context, which the directory still points to. Closing the
  // session then has to free the directory first, since its destructor enciphers a block.
  Session().DeleteAllPasswords();
  Engine().CloseDataSession(&Session());  // the sanitizer catches a freed context being used
}

}  // namespace
}  // namespace arca
