/*
 * Checks the text built from an engine error code and a context of names and numbers: which value
 * lands in which place, what empty, percent-bearing or overlong values do, and what a code without
 * a text gives. One filled context feeds the tables of codes, while the edge cases build sparse
 * contexts so that one or two values decide the outcome. A second table pairs constants with their
 * own spelling and is run through both the name lookup and the formatter. The two are checked
 * apart because a code may have a text without a constant name, or a name without a text.
 */
#include "dbengine/storage/errors/engine_error_texts.h"

#include <string>

#include <gtest/gtest.h>

namespace arca {
namespace {

// No two fields share a value, so a placeholder filled from the wrong field changes the compared
// text. None holds a percent sign either, which the later search for leftover placeholders relies
// on.
TErrorTextContext FullContext() {
  TErrorTextContext c;
  c.RemoteName = "srv";
  c.UserName = "usr";
  c.DatabaseName = "Archivio";
  c.TableName = "DATI";
  c.FieldName = "IDUNICO";
  c.IndexName = "ByName";
  c.Message = "Expected ) but instead found end";
  c.ProcedureName = "proc";
  c.EventName = "evt";
  c.Line = 3;
  c.Column = 17;
  c.OSErrorNumber = 13;
  c.SessionID = 42;
  return c;
}

struct TextCase {
  TEngineErrorCode Code;
  const char* Expected;
};

TEST(EngineErrorTextsTest, PlaceholdersTakeTheirFieldsInOrder) {
  const TextCase cases[] = {
      {ARCA_NOCURRREC, "No current record in the table 'DATI'"},
      {ARCA_KEYVIOL, "Duplicate key found in the index 'ByName' of the table 'DATI'"},
      {ARCA_INVALIDIDXDESC,
       "Invalid field number 'IDUNICO' specified in the index 'ByName' for the table 'DATI'"},
      {ARCA_DATABASEFULL, "The database 'Archivio' is full and cannot contain any more tables"},
      {ARCA_INVALIDFILTER,
       "Filter error for the table 'DATI' - Expected ) but instead found end at line 3, "
       "column 17"},
      {ARCA_OSUNKNOWN,
       "An unknown operating system error 13 occurred with the table or backup file 'DATI'"},
      {ARCA_SQLPARSE, "SQL parsing error - Expected ) but instead found end at line 3, column 17"},
      {ARCA_IMPORTERROR,
       "An error occurred during the import into the table 'DATI' - Expected ) but instead found "
       "end"},
      {11315,
       "An error occurred during a transaction trigger on the database 'Archivio' - Expected ) "
       "but instead found end"},
      {ARCA_REMOTEUNKNOWN,
       "An unknown error ('Expected ) but instead found end') occurred with the connection to "
       "the database server at 'srv', please check the server log"},
      {ARCA_REMOTENOTAUTH,
       "The user 'usr' is not authorized to perform this operation with the database "
       "'Archivio' on the database server at 'srv'"},
      {11303,
       "The procedure user 'usr' does not exist for the database 'proc' on the database server "
       "at 'srv'"},
      {11306, "The event 'evt' does not exist on the database server at 'srv'"},
      {10243, "Cannot lock the session (ID: 42)"},
      {ARCA_OSENOMEM,
       "There is insufficient operating system memory available for the current operation"},
      {ARCA_COMPRESS, "Error compressing data"},
  };
  const TErrorTextContext context = FullContext();
  for (const TextCase& c : cases)
    EXPECT_EQ(FormatEngineErrorText(c.Code, context), c.Expected) << "code " << c.Code;
}

TEST(EngineErrorTextsTest, EmptyNamesLeaveEmptyQuotes) {
  // The empty index name comes before the filled table name, so the case also shows that an empty
  // value keeps its place and DATI does not slide into the first pair of quotes.
  TErrorTextContext context;
  context.TableName = "DATI";
  EXPECT_EQ(FormatEngineErrorText(ARCA_KEYVIOL, context),
            "Duplicate key found in the index '' of the table 'DATI'");
}

TEST(EngineErrorTextsTest, NamesAreInsertedAsStoredNeverAsFormatText) {
  TErrorTextContext context;
  // If a name were used as a printf format, these directives would fetch arguments nobody passed,
  // and %n would write to memory. The blanks at both ends show that names are not trimmed.
  context.IndexName = " %s%u%n ";
  context.TableName = "100%";
  EXPECT_EQ(FormatEngineErrorText(ARCA_KEYVIOL, context),
            "Duplicate key found in the index ' %s%u%n ' of the table '100%'");
}

TEST(EngineErrorTextsTest, CodesWithoutTextGiveTheDefaultText) {
  const TErrorTextContext context = FullContext();
  // 11316 directly follows 11315, which has a text, so the fallback is checked next to a known
  // code as well as at 0 and 65535. The context is filled, yet the default text takes nothing from
  // it.
  for (TEngineErrorCode code : {0, 1, 8704, 11284, 11311, 11316, 16000, 65535})
    EXPECT_EQ(FormatEngineErrorText(static_cast<TEngineErrorCode>(code), context),
              "An unknown error occurred")
        << "code " << code;
}

TEST(EngineErrorTextsTest, LongTextIsCutTo254Characters) {
  const std::string longMessage(300, 'x');
  TErrorTextContext context;
  context.Message = longMessage;
  const std::string text = FormatEngineErrorText(ARCA_SQLEXEC, context);
  ASSERT_EQ(text.size(), 254u);
  // The fixed prefix is 22 characters long, so 254 - 22 = 232 of the 300 x remain: the cut falls
  // at the end of the finished text and the prefix stays whole.
  EXPECT_EQ(text, "SQL execution error - " + longMessage.substr(0, 254 - 22));

  const std::string fitting(232, 'y');  // exactly 254 characters in all
  context.Message = fitting;
  EXPECT_EQ(FormatEngineErrorText(ARCA_SQLEXEC, context).size(), 254u);
}

// Every named code, with the name the constant carries in code.
#define CODE(name) \
  { name, #name }
// Filled through the CODE macro, whose # operator turns the argument into a string just as it is
// spelled, so the code and its expected name come from one token and cannot disagree.
struct NamedCode {
  TEngineErrorCode Code;
  const char* Name;
};
// The list is kept by hand: a constant that is not entered here is not covered by the test that
// walks it.
constexpr NamedCode kNamedCodes[] = {
    CODE(ARCA_NONE),
    CODE(ARCA_BOF),
    CODE(ARCA_EOF),
    CODE(ARCA_KEYORRECDELETED),
    CODE(ARCA_NOCURRREC),
    CODE(ARCA_RECNOTFOUND),
    CODE(ARCA_ENDOFBLOB),
    CODE(ARCA_HEADERCORRUPT),
    CODE(ARCA_FILECORRUPT),
    CODE(ARCA_MEMOCORRUPT),
    CODE(ARCA_INDEXCORRUPT),
    CODE(ARCA_READERR),
    CODE(ARCA_WRITEERR),
    CODE(ARCA_RECTOOBIG),
    CODE(ARCA_TABLEFULL),
    CODE(ARCA_DATABASEFULL),
    CODE(ARCA_INTERNALLIMIT),
    CODE(ARCA_INDEXLIMIT),
    CODE(ARCA_FLDLIMIT),
    CODE(ARCA_OPENBLOBLIMIT),
    CODE(ARCA_BLOBLIMIT),
    CODE(ARCA_KEYVIOL),
    CODE(ARCA_MINVALERR),
    CODE(ARCA_MAXVALERR),
    CODE(ARCA_REQDERR),
    CODE(ARCA_OUTOFRANGE),
    CODE(ARCA_PRIMARYKEYREDEFINE),
    CODE(ARCA_INVALIDBLOBOFFSET),
    CODE(ARCA_INVALIDFLDTYPE),
    CODE(ARCA_INVALIDVCHKSTRUCT),
    CODE(ARCA_INDEXNAMEREQUIRED),
    CODE(ARCA_INVALIDPASSWORD),
    CODE(ARCA_INVALIDINDEXNAME),
    CODE(ARCA_INVALIDIDXDESC),
    CODE(ARCA_INVALIDKEY),
    CODE(ARCA_INDEXEXISTS),
    CODE(ARCA_INVALIDBLOBLEN),
    CODE(ARCA_INVALIDBLOBHANDLE),
    CODE(ARCA_TABLEOPEN),
    CODE(ARCA_INVALIDFIELDNAME),
    CODE(ARCA_NOSUCHFILTER),
    CODE(ARCA_INVALIDFILTER),
    CODE(ARCA_LOCKREADLOCK),
    CODE(ARCA_LOCKREADUNLOCK),
    CODE(ARCA_LOCKWRITELOCK),
    CODE(ARCA_LOCKWRITEUNLOCK),
    CODE(ARCA_READLOCK),
    CODE(ARCA_READUNLOCK),
    CODE(ARCA_WRITELOCK),
    CODE(ARCA_WRITEUNLOCK),
    CODE(ARCA_TRANSLOCK),
    CODE(ARCA_TRANSUNLOCK),
    CODE(ARCA_LOCKED),
    CODE(ARCA_UNLOCKFAILED),
    CODE(ARCA_NEEDEXCLACCESS),
    CODE(ARCA_RECLOCKFAILED),
    CODE(ARCA_NOTSUFFTABLERIGHTS),
    CODE(ARCA_NOTABLOB),
    CODE(ARCA_OSENOENT),
    CODE(ARCA_OSEMFILE),
    CODE(ARCA_OSEACCES),
    CODE(ARCA_OSEBADF),
    CODE(ARCA_OSENOMEM),
    CODE(ARCA_OSENODEV),
    CODE(ARCA_OSENOTSAM),
    CODE(ARCA_OSUNKNOWN),
    CODE(ARCA_REMOTECOMMLOST),
    CODE(ARCA_REMOTEENCRYPTREQ),
    CODE(ARCA_REMOTEUNKNOWN),
    CODE(ARCA_REMOTECONNECT),
    CODE(ARCA_REMOTENOLOGIN),
    CODE(ARCA_REMOTEMAXCONNECT),
    CODE(ARCA_REMOTEADDRESSBLOCK),
    CODE(ARCA_REMOTECALLBACK),
    CODE(ARCA_REMOTECALLBACKERR),
    CODE(ARCA_REMOTEVERSION),
    CODE(ARCA_REMOTEINVLOGIN),
    CODE(ARCA_REMOTENOTAUTH),
    CODE(ARCA_REMOTENOTADMIN),
    CODE(ARCA_REMOTEINVUSER),
    CODE(ARCA_REMOTENOUSER),
    CODE(ARCA_REMOTEDUPUSER),
    CODE(ARCA_REMOTEINVDB),
    CODE(ARCA_REMOTENODB),
    CODE(ARCA_REMOTEDUPDB),
    CODE(ARCA_REMOTEINVDBUSER),
    CODE(ARCA_REMOTENODBUSER),
    CODE(ARCA_REMOTEDUPDBUSER),
    CODE(ARCA_REMOTEINVREQUEST),
    CODE(ARCA_IMPORTERROR),
    CODE(ARCA_EXPORTERROR),
    CODE(ARCA_LOADSTREAMERROR),
    CODE(ARCA_SAVESTREAMERROR),
    CODE(ARCA_TRIGGERERROR),
    CODE(ARCA_SQLPARSE),
    CODE(ARCA_SQLEXEC),
    CODE(ARCA_OLDVERSION),
    CODE(ARCA_BADSIGNATURE),
    CODE(ARCA_SEARCHCOLREQD),
    CODE(ARCA_TABLEEXISTS),
    CODE(ARCA_COMPRESS),
    CODE(ARCA_UNCOMPRESS),
    CODE(ARCA_CANNOTLOADLDDRV),
};
#undef CODE

TEST(EngineErrorTextsTest, EveryNamedCodeHasItsNameAndAText) {
  const TErrorTextContext context = FullContext();
  for (const NamedCode& c : kNamedCodes) {
    EXPECT_EQ(EngineErrorConstantName(c.Code), c.Name) << "code " << c.Code;
    // These two constants have a name but no text of their own. Comparing against this flag below
    // tests both directions: they must give the default text, and the other listed codes must not.
    const bool noText = c.Code == ARCA_NONE || c.Code == ARCA_REMOTECALLBACK;
    const std::string text = FormatEngineErrorText(c.Code, context);
    EXPECT_FALSE(text.empty()) << c.Name;
    EXPECT_EQ(text == kUnknownErrorText, noText) << c.Name;
    // The context has no percent sign, so one found here would come from the text itself, as a
    // placeholder that was not replaced.
    EXPECT_EQ(text.find('%'), std::string::npos) << c.Name << ": " << text;
  }
}

TEST(EngineErrorTextsTest, UnnamedCodesHaveTextsButNoConstantName) {
  const TErrorTextContext context = FullContext();
  // Nine codes in a row have texts without a named constant; 11303 and 11306 among them have their
  // full wording compared in the placeholder test.
  for (int code = 11299; code <= 11307; ++code) {
    EXPECT_EQ(EngineErrorConstantName(static_cast<TEngineErrorCode>(code)), "") << code;
    EXPECT_NE(FormatEngineErrorText(static_cast<TEngineErrorCode>(code), context),
              kUnknownErrorText)
        << code;
  }
  // 10243 and 11315 do have texts while 11316, 1 and 65535 do not, so an empty name says nothing
  // about whether a text exists.
  for (TEngineErrorCode code : {10243, 11315, 11316, 1, 65535})
    EXPECT_EQ(EngineErrorConstantName(code), "") << "code " << code;
}

}  // namespace
}  // namespace arca
