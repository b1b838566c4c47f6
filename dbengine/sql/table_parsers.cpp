// CREATE TABLE, CREATE INDEX and ALTER TABLE: column definitions and attributes, index clauses
// and the table options.
#include "dbengine/expr/exp_tree_helpers.h"
#include "dbengine/expr/expression_parser.h"
#include "dbengine/expr/expression_verifier.h"
#include "dbengine/sql/data_query.h"
#include "dbengine/storage/locale/string_list_utils.h"
#include "dbengine/storage/values/data_types.h"

namespace arca {

namespace {

// Words after which the REDEFINE clause has no new name.
constexpr std::string_view kRedefineEndWords[] = {
    "AT",      "DESCRIPTION", "NOT",       "NULLABLE", "DEFAULT", "MIN",     "MINIMUM", "MAX",
    "MAXIMUM", "CHARCASE",    "COMPRESS",  "TEXT",     "STOP",    "SPACE",   "INCLUDE", "INDEX",
    "BLOB",    "LOCALE",      "ENCRYPTED", "USER",     "LAST",    "NOBACKUP"};

// Words that begin a constraint or a table option. ParseCreateTable stops reading columns at them,
// as in (ID INTEGER, PRIMARY KEY (ID)), where the word after the comma would otherwise be taken
// for a column name.
constexpr std::string_view kColumnListEndWords[] = {"CONSTRAINT", "PRIMARY",     "UNIQUE", "NOCASE",
                                                    "TEXT",       "DESCRIPTION", "BLOB",   "LOCALE",
                                                    "ENCRYPTED",  "USER"};

// Only looks at the current token and consumes nothing, so the caller can still parse the word it
// found. N is deduced from the array, so a list can grow without a count to maintain.
template <size_t N>
bool AtAnyWord(const TExpressionParser& parser, const std::string_view (&words)[N]) {
  for (const std::string_view word : words)
    if (parser.CheckTokenSymbol(word)) return true;
  return false;
}

// UNIQUE and NOCASE count as well, because ParsePrimaryKeyConstraint accepts these flags before
// PRIMARY KEY.
bool AtConstraint(const TExpressionParser& parser) {
  return parser.CheckTokenSymbol("CONSTRAINT") || parser.CheckTokenSymbol("PRIMARY") ||
         parser.CheckTokenSymbol("UNIQUE") || parser.CheckTokenSymbol("NOCASE");
}

}  // namespace

// Leaves the flag as it was when IF is absent; once IF is read, EXISTS must follow.
// ExecuteTableStatement's methods act on the flag later, nothing is looked up during parsing.
void TDataQuery::ParseIfExists() {
  if (!SkipSymbol("IF")) return;
  RequireSymbol("EXISTS");
  FOnlyIfExists = true;
}

void TDataQuery::ParseIfNotExists() {
  if (!SkipSymbol("IF")) return;
  RequireSymbol("NOT");
  RequireSymbol("EXISTS");
  FOnlyIfNotExists = true;
}

// Parses a general expression and then lets the verifier insist on a field token. The caller gets
// the tree itself, since later errors are reported against its tokens.
TExpTokenTreePtr TDataQuery::ParseColumnName() {
  TExpTokenTreePtr name = Parser().ParseExpression8({});
  Verifier().CheckFieldTokenType(*name);
  return name;
}

// Reads the type that follows a name into the name's own token and copies it to Field. When the
// type is optional and absent, Field keeps its data type of 0, which RedefineField takes as "type
// unchanged".
void TDataQuery::ReadColumnType(TCreateField& Field, TExpToken& Name, bool TypeRequired) {
  if (!Parser().ParseDataTypeExpression(Name, {}, !TypeRequired)) return;
  Verifier().VerifyDataTypeToken(Name);
  Field.FDataType = Name.DataType;
  Field.FSubType = Name.SubType;
  const int32_t size = Name.DataSize();
  // The token's size for a string is one more than the column's length, so a size of 21 gives a
  // length of 20; a size of 0 stays 0 instead of wrapping round to 65535.
  if (Name.DataType == dtString) Field.FLength = static_cast<uint16_t>(size > 0 ? size - 1 : 0);
  if (Name.DataType == dtBCD) Field.FDecimals = Name.DataDecimals;
  if (Name.DataType == dtBytes || Name.DataType == dtVarBytes)
    Field.FLength = static_cast<uint16_t>(size);
}

// Reads a name with its type and, for REDEFINE, an optional new name with an optional type of its
// own. A type after the new name overwrites one given after the old name, because both go into the
// same members of Field.
void TDataQuery::ParseColumnDefinition(TCreateField& Field, bool TypeRequired, bool SecondName) {
  TExpressionParser& parser = Parser();
  parser.MarkExpression();
  TExpTokenTreePtr name = ParseColumnName();
  Field.FFieldName = name->FieldName;
  // The text is taken before the type is read, so it covers the name alone.
  Field.FExpressionLiteral = parser.ExpressionAsString();
  // Field holds the tree as a raw pointer from here on. FFieldName had to be copied out first, and
  // ReadColumnType then fills the type into the tree Field now holds.
  Field.FExpressionTokens = name.release();
  ReadColumnType(Field, *Field.FExpressionTokens, TypeRequired);
  if (!SecondName) return;
  // Without this test the next clause would be swallowed as a new name: in REDEFINE A DESCRIPTION
  // 'x' the word DESCRIPTION belongs to the attributes.
  if (parser.CheckToken(TExpressionParser::tkEnd) || parser.CheckToken(';') ||
      parser.CheckToken(',') || AtAnyWord(parser, kRedefineEndWords))
    return;
  parser.MarkExpression();
  TExpTokenTreePtr newName = ParseColumnName();
  Field.FNewFieldName = newName->FieldName;
  Field.FExpressionLiteral = parser.ExpressionAsString();
  Field.FNewExpressionTokens = newName.release();
  ReadColumnType(Field, *Field.FNewExpressionTokens, false);
}

// Records the current token's place for later error messages, so call it before consuming the
// clause's first word. The reference stays valid as more indexes are added, because the list holds
// pointers and not the objects.
TCreateIndex& TDataQuery::NewCreateIndex() {
  auto index = std::make_unique<TCreateIndex>(this);
  index->FLine = Parser().CurLine();
  index->FColumn = Parser().CurColumn();
  FCreateIndexes.push_back(std::move(index));
  return *FCreateIndexes.back();
}

// The attributes are each optional but are accepted only in the order of these tests; one written
// out of order stays unread and fails in the caller. The Set flags tell RedefineField which values
// the statement gave, so that NULLABLE, a plain false, differs from saying nothing.
void TDataQuery::ParseColumnAttributes(TCreateField& Field) {
  TExpressionParser& parser = Parser();
  if (SkipSymbol("DESCRIPTION")) {
    Field.FDescription = parser.TokenAsString();
    Field.FDescriptionSet = true;
    parser.NextToken();
  }
  if (SkipSymbol("NOT")) {
    RequireSymbol("NULL");
    Field.FRequired = true;
    Field.FRequiredSet = true;
  } else if (SkipSymbol("NULLABLE")) {
    Field.FRequired = false;
    Field.FRequiredSet = true;
  }
  const bool primary = parser.CheckTokenSymbol("PRIMARY");
  if (primary || parser.CheckTokenSymbol("UNIQUE")) {
    // Created while PRIMARY or UNIQUE is still the current token, so an index error points at that
    // word.
    TCreateIndex& index = NewCreateIndex();
    parser.NextToken();
    if (primary) RequireSymbol("KEY");
    index.FUnique = !primary;
    // A primary key keeps an empty name, which is how FillTableIndexes recognises it. A UNIQUE
    // column's index takes the column's name.
    if (!primary) index.FIndexName = Field.FFieldName;
    auto column = std::make_unique<TCreateIndexField>(this);
    column->FFieldName = Field.FFieldName;
    column->FExpressionLiteral = Field.FExpressionLiteral;
    // The index column needs a tree of its own beside the field's. The copy's arguments are freed
    // and the list is then emptied, so the copy keeps no entries for the freed trees.
    column->FExpressionTokens = CopyExpTokenTree(Field.FExpressionTokens);
    for (TExpToken*& argument : column->FExpressionTokens->ArgumentExpTokens)
      FreeExpTokenTree(argument);
    column->FExpressionTokens->ArgumentExpTokens.clear();
    index.FFieldsList.push_back(std::move(column));
  }
  if (SkipSymbol("DEFAULT")) {
    Field.FDefaultValue = ParseConstantText("default expression");
    Field.FDefaultValueSet = true;
  }
  if (SkipSymbol("MIN") || SkipSymbol("MINIMUM")) {
    Field.FMinimumValue = ParseConstantText("minimum expression");
    Field.FMinimumValueSet = true;
  }
  if (SkipSymbol("MAX") || SkipSymbol("MAXIMUM")) {
    Field.FMaximumValue = ParseConstantText("maximum expression");
    Field.FMaximumValueSet = true;
  }
  // The stored codes are 0 for NOCHANGE, 1 for LOWER and 2 for UPPER. CHARCASE NOCHANGE still sets
  // the Set flag, so a REDEFINE can return a column to 0.
  if (SkipSymbol("CHARCASE")) {
    if (SkipSymbol("UPPER"))
      Field.FCharCase = 2;
    else if (SkipSymbol("LOWER"))
      Field.FCharCase = 1;
    else if (SkipSymbol("NOCHANGE"))
      Field.FCharCase = 0;
    else
      parser.ExpectedExpressionError("UPPER, LOWER, or NOCHANGE", false);
    Field.FCharCaseSet = true;
  }
  if (SkipSymbol("COMPRESS")) {
    Field.FCompression = static_cast<uint8_t>(ParseIntegerToken("Integer"));
    Field.FCompressionSet = true;
  }
}

// Returns the constant as text, not as a value. Words such as CURRENT_DATE stay words and are not
// evaluated here; quoted strings lose their quotes through TokenAsString.
std::string TDataQuery::ParseConstantText(std::string_view Expected) {
  TExpressionParser& parser = Parser();
  static constexpr std::string_view kWords[] = {"CURRENT_DATE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
                                                "CURRENT_GUID", "TRUE",         "FALSE"};
  std::string text;
  if (AtAnyWord(parser, kWords)) {
    text = parser.TokenLiteralString();
  } else if (parser.TokenIsString()) {
    text = parser.TokenAsString();
  } else if (parser.CheckToken(TExpressionParser::tkInteger) ||
             parser.CheckToken(TExpressionParser::tkFloat)) {
    text = parser.TokenLiteralString();
  } else if (parser.CheckToken('+') || parser.CheckToken('-')) {
    // The sign and the number are two tokens and are joined without a space, so - and 5 become
    // "-5".
    text = parser.TokenLiteralString();
    parser.NextToken();
    text += parser.TokenAsString();
  } else {
    parser.ExpectedExpressionError(Expected, false);
  }
  parser.NextToken();
  return text;
}

// Reads one column with its direction. ASC and ASCENDING are consumed without effect, since
// ascending is what a column without a word gets.
void TDataQuery::ParseIndexColumn(TCreateIndex& Index) {
  TExpressionParser& parser = Parser();
  auto column = std::make_unique<TCreateIndexField>(this);
  parser.MarkExpression();
  TExpTokenTreePtr name = ParseColumnName();
  column->FFieldName = name->FieldName;
  column->FExpressionLiteral = parser.ExpressionAsString();
  column->FExpressionTokens = name.release();
  if (SkipSymbol("DESC") || SkipSymbol("DESCENDING"))
    column->FDescending = true;
  else if (!SkipSymbol("ASC"))
    SkipSymbol("ASCENDING");
  Index.FFieldsList.push_back(std::move(column));
}

// Needs at least one column: the loop parses before it looks for a comma. ParseTextIndex has its
// own loop because it accepts an empty list.
void TDataQuery::ParseIndexColumns(TCreateIndex& Index) {
  TExpressionParser& parser = Parser();
  parser.ErrorIfNotSkipToken('(');
  do ParseIndexColumn(Index);
  while (parser.SkipToken(','));
  parser.ErrorIfNotSkipToken(')');
}

// Only switches flags on, so the values ParseCreateIndex filled in beforehand survive. UNIQUE must
// come before NOCASE.
void TDataQuery::ParseIndexFlags(TCreateIndex& Index) {
  if (SkipSymbol("UNIQUE")) Index.FUnique = true;
  if (SkipSymbol("NOCASE")) Index.FCaseInsensitive = true;
}

// FillIndexDefinition casts these levels straight to TIndexCompression, so the numbers have to
// agree with that enumeration. Without COMPRESS the level keeps its initial value.
void TDataQuery::ParseIndexCompression(TCreateIndex& Index) {
  if (!SkipSymbol("COMPRESS")) return;
  if (SkipSymbol("FULL"))
    Index.FCompressionLevel = 3;
  else if (SkipSymbol("DUPBYTE"))
    Index.FCompressionLevel = 1;
  else if (SkipSymbol("TRAILBYTE"))
    Index.FCompressionLevel = 2;
  else if (SkipSymbol("NONE"))
    Index.FCompressionLevel = 0;
  else
    Parser().ExpectedExpressionError("FULL, DUPBYTE, TRAILBYTE, or NONE", false);
}

void TDataQuery::ParseNoKeyStats(TCreateIndex& Index) {
  if (SkipSymbol("NOKEYSTATS")) Index.FNoKeyStats = true;
}

// Reads the clause from the optional CONSTRAINT to NOKEYSTATS, as in CONSTRAINT PK NOCASE PRIMARY
// KEY (ID) COMPRESS FULL. FIndexName stays empty, which marks the index as the primary one for
// FillTableIndexes.
void TDataQuery::ParsePrimaryKeyConstraint(TCreateIndex& Index) {
  // The constraint's name is not kept.
  if (SkipSymbol("CONSTRAINT")) Parser().NextToken();
  ParseIndexFlags(Index);
  RequireSymbol("PRIMARY");
  RequireSymbol("KEY");
  ParseIndexColumns(Index);
  ParseIndexCompression(Index);
  ParseNoKeyStats(Index);
}

void TDataQuery::ParseCreateTable() {
  TExpressionParser& parser = Parser();
  ParseIfNotExists();
  FResultTableName = ParseTableName();
  parser.ErrorIfNotSkipToken('(');
  // The list may end in two ways: a comma followed by an end word stops it here, and a column
  // without a comma after it breaks out below. Both lead to the constraint and the options.
  while (!parser.CheckToken(')') && !AtAnyWord(parser, kColumnListEndWords)) {
    FCreateFields.push_back(std::make_unique<TCreateField>(this));
    TCreateField& field = *FCreateFields.back();
    ParseColumnDefinition(field, true, false);
    if (!parser.CheckToken(',')) ParseColumnAttributes(field);
    if (!parser.SkipToken(',')) break;
  }
  if (AtConstraint(parser)) ParsePrimaryKeyConstraint(NewCreateIndex());
  // The table options stand inside the parentheses, after the columns and the constraint, so the
  // closing one is required only after them.
  ParseTableOptions(false);
  parser.ErrorIfNotSkipToken(')');
  ParseEndOfStatement();
}

// FUniqueIndex and FNoCaseIndex carry flags read before this method was called; ParseIndexFlags
// adds those still to come.
void TDataQuery::ParseCreateIndex() {
  TCreateIndex& index = NewCreateIndex();
  index.FUnique = FUniqueIndex;
  index.FCaseInsensitive = FNoCaseIndex;
  ParseIndexFlags(index);
  // INDEX is required here only if a flag was given. Without one, parsing goes straight on to IF
  // NOT EXISTS or the index name.
  if (index.FUnique || index.FCaseInsensitive) RequireSymbol("INDEX");
  ParseIfNotExists();
  index.FIndexName = ParseNameToken("index name");
  RequireSymbol("ON");
  FResultTableName = ParseTableName();
  ParseIndexColumns(index);
  ParseIndexCompression(index);
  ParseNoKeyStats(index);
  ParseEndOfStatement();
}

void TDataQuery::ParseAlterTable() {
  TExpressionParser& parser = Parser();
  ParseIfExists();
  FResultTableName = ParseTableName();
  // Actions are separated by commas, and the first token that is no action word leads to the table
  // options. With no action at all the statement may still change options.
  while (parser.CheckTokenSymbol("ADD") || parser.CheckTokenSymbol("REDEFINE") ||
         parser.CheckTokenSymbol("DROP")) {
    ParseAlterAction();
    if (!parser.SkipToken(',')) break;
  }
  ParseTableOptions(true);
  ParseEndOfStatement();
}

// Turns one ADD, REDEFINE or DROP into either a TCreateIndex or a TCreateField with the matching
// action flag set. Only AlterFields and AlterIndexes apply them, in the order they were written,
// within each of the two lists.
void TDataQuery::ParseAlterAction() {
  TExpressionParser& parser = Parser();
  const bool add = parser.CheckTokenSymbol("ADD");
  const bool redefine = parser.CheckTokenSymbol("REDEFINE");
  parser.NextToken();
  // Neither ADD nor REDEFINE means DROP, because ParseAlterTable calls this method only at one of
  // the three words.
  if (!add && !redefine) {
    if (parser.CheckTokenSymbol("CONSTRAINT") || parser.CheckTokenSymbol("PRIMARY")) {
      TCreateIndex& index = NewCreateIndex();
      index.FDropIndex = true;
      // The constraint's name is skipped, as there is one primary key and the name is not kept.
      if (SkipSymbol("CONSTRAINT")) parser.NextToken();
      RequireSymbol("PRIMARY");
      RequireSymbol("KEY");
      return;
    }
    FCreateFields.push_back(std::make_unique<TCreateField>(this));
    TCreateField& field = *FCreateFields.back();
    field.FDropField = true;
    SkipSymbol("COLUMN");
    if (SkipSymbol("IF")) {
      RequireSymbol("EXISTS");
      field.FOnlyIfExists = true;
    }
    // A type after a dropped column's name is tolerated but not required.
    ParseColumnDefinition(field, false, false);
    return;
  }
  if (AtConstraint(parser)) {
    TCreateIndex& index = NewCreateIndex();
    index.FAddIndex = add;
    index.FRedefineIndex = redefine;
    ParsePrimaryKeyConstraint(index);
    return;
  }
  FCreateFields.push_back(std::make_unique<TCreateField>(this));
  TCreateField& field = *FCreateFields.back();
  field.FAddField = add;
  field.FRedefineField = redefine;
  SkipSymbol("COLUMN");
  // The condition follows the action: ADD takes IF NOT EXISTS and REDEFINE takes IF EXISTS.
  // AlterFields then skips the clause instead of raising an error.
  if (SkipSymbol("IF")) {
    if (add) {
      RequireSymbol("NOT");
      field.FOnlyIfNotExists = true;
    } else {
      field.FOnlyIfExists = true;
    }
    RequireSymbol("EXISTS");
  }
  // ADD requires a type and has no second name; REDEFINE may leave the type out and may give a new
  // name.
  ParseColumnDefinition(field, add, redefine);
  if (parser.CheckToken(',')) return;
  // AT comes before the attributes. Positions count from 1, and 0 is the same as no AT.
  if (SkipSymbol("AT")) field.FAtPos = static_cast<uint16_t>(ParseIntegerToken("Integer"));
  ParseColumnAttributes(field);
}

// Joins a constant expression into one text, so a long list of stop words or characters can be
// written in several pieces.
std::string TDataQuery::ParseConstantString() {
  TExpTokenTreePtr tree = Parser().ParseExpression5({});
  // Folds the constant texts joined by + or ||; any other node must be a constant.
  std::string text;
  std::vector<const TExpToken*> pending{tree.get()};
  while (!pending.empty()) {
    const TExpToken* node = pending.back();
    pending.pop_back();
    if (node->TokenType == etBINARY &&
        (node->TokenOperator == eoADD || node->TokenOperator == eoCONCAT)) {
      // The right side is pushed first so that the left one is popped first. For 'a' + 'b' + 'c'
      // the stack yields a, b and c, giving "abc"; the other order would reverse the text.
      pending.push_back(node->RightExpToken);
      pending.push_back(node->LeftExpToken);
      continue;
    }
    Verifier().CheckConstantTokenType(*node);
    // A NULL piece adds nothing, unlike SQL concatenation, where it would make the whole result
    // NULL.
    if (node->IsNull) continue;
    text += node->DataType == dtString && node->Value() != nullptr ? std::string(node->Value())
                                                                   : node->TokenLiteral;
  }
  return text;
}

// Takes the first byte of a string constant and drops the rest; NULL gives the zero character.
char TDataQuery::ParseConstantChar() {
  TExpTokenTreePtr constant = Parser().ParseExpression8({});
  Verifier().CheckConstantTokenType(*constant);
  Verifier().CheckStringTypes(*constant);
  return constant->IsNull || constant->Value() == nullptr ? '\0' : constant->Value()[0];
}

// An empty column list is accepted and still creates FCreateTextIndex, so INDEX () yields a text
// index definition without columns. Each setting that follows has its own flag, since the
// definitions and the text settings are handed to the engine separately.
void TDataQuery::ParseTextIndex() {
  TExpressionParser& parser = Parser();
  RequireSymbol("INDEX");
  FCreateTextIndex = std::make_unique<TCreateIndex>(this);
  parser.ErrorIfNotSkipToken('(');
  if (!parser.CheckToken(')')) {
    do ParseIndexColumn(*FCreateTextIndex);
    while (parser.SkipToken(','));
  }
  parser.ErrorIfNotSkipToken(')');
  if (SkipSymbol("STOP")) {
    RequireSymbol("WORDS");
    DelimitedStrToList(ParseConstantString(), ' ', FStopWords);
    FStopWordsSet = true;
  }
  if (SkipSymbol("SPACE")) {
    RequireSymbol("CHARS");
    FSpaceChars = StrToCharSet(ParseConstantString());
    FSpaceCharsSet = true;
  }
  if (SkipSymbol("INCLUDE")) {
    RequireSymbol("CHARS");
    FIncludeChars = StrToCharSet(ParseConstantString());
    FIncludeCharsSet = true;
  }
}

// Reads the options in one fixed order, each at most once. Every value except the last
// auto-increment number and NOBACKUP gets a Set flag, by which AlterTableOptions knows which
// values to keep from the table.
void TDataQuery::ParseTableOptions(bool Alter) {
  TExpressionParser& parser = Parser();
  if (SkipSymbol("TEXT")) ParseTextIndex();
  if (SkipSymbol("DESCRIPTION")) {
    FDescription = parser.TokenAsString();
    FDescriptionSet = true;
    parser.NextToken();
  }
  if (SkipSymbol("INDEX")) {
    RequireSymbol("PAGE");
    RequireSymbol("SIZE");
    FIndexPageSize = ParseIntegerToken("Integer");
    FIndexPageSizeSet = true;
  }
  if (SkipSymbol("BLOB")) {
    RequireSymbol("BLOCK");
    RequireSymbol("SIZE");
    FBlobBlockSize = ParseIntegerToken("Integer");
    FBlobBlockSizeSet = true;
  }
  if (SkipSymbol("LOCALE")) ParseLocale();
  // ENCRYPTED is only tested here and left as the current token for ParseEncrypted, whereas LOCALE
  // has been consumed when ParseLocale starts.
  if (parser.CheckTokenSymbol("ENCRYPTED")) ParseEncrypted();
  // Two rounds let USER MAJOR VERSION and USER MINOR VERSION come in either order or alone. The
  // same one given twice keeps the later number.
  for (int pass = 0; pass < 2 && SkipSymbol("USER"); ++pass) {
    const bool major = parser.CheckTokenSymbol("MAJOR");
    if (!major && !parser.CheckTokenSymbol("MINOR"))
      parser.ExpectedExpressionError("MAJOR or MINOR", false);
    parser.NextToken();
    RequireSymbol("VERSION");
    const auto version = static_cast<uint16_t>(ParseIntegerToken("Integer"));
    if (major) {
      FUserMajorVersion = version;
      FUserMajorVersionSet = true;
    } else {
      FUserMinorVersion = version;
      FUserMinorVersionSet = true;
    }
  }
  if (SkipSymbol("LAST")) {
    RequireSymbol("AUTOINC");
    FLastAutoInc = ParseIntegerToken("Integer");
    // This option has no Set flag, so it marks the structure as altered during parsing already.
    FStructureAltered = true;
  }
  // In CREATE TABLE the word is not consumed and fails at the closing parenthesis.
  if (Alter && SkipSymbol("NOBACKUP")) FNoBackups = true;
}

}  // namespace arca
