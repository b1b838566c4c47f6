/*
 * Turns an engine error code into a readable message or into the name of its constant. Both public
 * functions look the code up by binary search in one constant table, whose order is checked at
 * compile time. A row holds a text with placeholders and the list of last-error fields that fill
 * them, so the formatter walks the text and takes the next listed field at each placeholder. Names
 * and numbers are fetched from the caller's context by two separate helpers, chosen by the kind of
 * placeholder. Nothing here is modified after compilation, so the functions share no mutable state
 * and can be called in any order.
 */
#include "dbengine/storage/errors/engine_error_texts.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace arca {
namespace {

// The last-error field that fills one placeholder.
enum class Fld : uint8_t {
  // Has the value zero, so the unused slots of a row's Fields array also read as Table. Only
  // FieldCount tells a real Table entry from an empty slot.
  Table,
  Database,
  Field,
  Index,
  Message,
  // Line, Column, OSError and SessionID are numbers that FieldNumber reads and belong to "%u"; the
  // other enumerators are names that FieldText reads and belong to "%s". A new enumerator needs a
  // case in the matching helper, or it falls into that helper's default.
  Line,
  Column,
  OSError,
  Remote,
  User,
  Procedure,
  Event,
  SessionID
};

// One table entry. Constant and Text can be missing independently: ARCA_NONE has a constant name
// but no text, 10243 has a text but no constant name, and 11316 has neither, which gives callers
// the same results as a code that is not in the table.
struct TErrorRow {
  TEngineErrorCode Code;
  const char* Constant;  // nullptr: no constant name
  const char* Text;      // nullptr: the default text
  // Listed in the order in which the placeholders stand in Text, not in the order of the context's
  // members. The duplicate key text names the index before the table, so its row lists Index,
  // Table; swapping them would still compile and print the two names in each other's place.
  std::array<Fld, 4> Fields;
  // Number of leading entries of Fields that are in use, from 0 to 4. It must equal the number of
  // placeholders in Text; the compile-time check covers only the order of the codes, so whoever
  // edits a row has to keep the two in step.
  uint8_t FieldCount;
};

// The overloads set FieldCount from the number of fields passed, so a row never states the count
// by hand. This one serves texts without placeholders and rows whose text is nullptr.
constexpr TErrorRow Row(TEngineErrorCode code, const char* constant, const char* text) {
  return {code, constant, text, {}, 0};
}
constexpr TErrorRow Row(TEngineErrorCode code, const char* constant, const char* text, Fld a) {
  return {code, constant, text, {a}, 1};
}
constexpr TErrorRow Row(TEngineErrorCode code, const char* constant, const char* text, Fld a,
                        Fld b) {
  return {code, constant, text, {a, b}, 2};
}
constexpr TErrorRow Row(TEngineErrorCode code, const char* constant, const char* text, Fld a, Fld b,
                        Fld c) {
  return {code, constant, text, {a, b, c}, 3};
}
// Four fields is the most a row can carry, as in the filter error text with its table, message,
// line and column. A text with a fifth placeholder needs a larger Fields array as well as another
// overload.
constexpr TErrorRow Row(TEngineErrorCode code, const char* constant, const char* text, Fld a, Fld b,
                        Fld c, Fld d) {
  return {code, constant, text, {a, b, c, d}, 4};
}

using enum Fld;

// Sorted by code.
constexpr TErrorRow kErrorRows[] = {
    Row(ARCA_NONE, "ARCA_NONE", nullptr),
    Row(ARCA_BOF, "ARCA_BOF", "Beginning of table '%s' unexpectedly encountered", Table),
    Row(ARCA_EOF, "ARCA_EOF", "End of table '%s' unexpectedly encountered", Table),
    Row(ARCA_KEYORRECDELETED, "ARCA_KEYORRECDELETED",
        "Record has been changed or deleted by another user, session, or table cursor in the "
        "table '%s'",
        Table),
    Row(ARCA_NOCURRREC, "ARCA_NOCURRREC", "No current record in the table '%s'", Table),
    Row(ARCA_RECNOTFOUND, "ARCA_RECNOTFOUND", "Record not found in the table '%s'", Table),
    Row(ARCA_ENDOFBLOB, "ARCA_ENDOFBLOB", "End of BLOB field in the table '%s' reached prematurely",
        Table),
    Row(ARCA_HEADERCORRUPT, "ARCA_HEADERCORRUPT", "Header information corrupt in the table '%s'",
        Table),
    Row(ARCA_FILECORRUPT, "ARCA_FILECORRUPT", "Data record buffers corrupt in the table '%s'",
        Table),
    Row(ARCA_MEMOCORRUPT, "ARCA_MEMOCORRUPT", "BLOB block buffers corrupt in the table '%s'",
        Table),
    Row(ARCA_INDEXCORRUPT, "ARCA_INDEXCORRUPT", "Index page buffers corrupt in the table '%s'",
        Table),
    Row(ARCA_READERR, "ARCA_READERR", "Error reading from the table or backup file '%s'", Table),
    Row(ARCA_WRITEERR, "ARCA_WRITEERR", "Error writing to the table or backup file '%s'", Table),
    Row(ARCA_RECTOOBIG, "ARCA_RECTOOBIG", "Maximum record size exceeded in the table '%s'", Table),
    Row(ARCA_TABLEFULL, "ARCA_TABLEFULL", "The table '%s' is full and cannot contain any more data",
        Table),
    Row(ARCA_DATABASEFULL, "ARCA_DATABASEFULL",
        "The database '%s' is full and cannot contain any more tables", Database),
    Row(ARCA_INTERNALLIMIT, "ARCA_INTERNALLIMIT", "Too many filters defined for the table '%s'",
        Table),
    Row(ARCA_INDEXLIMIT, "ARCA_INDEXLIMIT",
        "Maximum or minimum limits on the index page size, the number of indexes, or the number "
        "of fields in an index exceeded in the table '%s'",
        Table),
    Row(ARCA_FLDLIMIT, "ARCA_FLDLIMIT",
        "Maximum or minimum limits on number of fields exceeded in the table '%s'", Table),
    Row(ARCA_OPENBLOBLIMIT, "ARCA_OPENBLOBLIMIT", "Too many BLOBs opened in the table '%s'", Table),
    Row(ARCA_BLOBLIMIT, "ARCA_BLOBLIMIT",
        "Too many BLOB fields or invalid BLOB block size specified for the table '%s'", Table),
    Row(ARCA_KEYVIOL, "ARCA_KEYVIOL", "Duplicate key found in the index '%s' of the table '%s'",
        Index, Table),
    Row(ARCA_MINVALERR, "ARCA_MINVALERR",
        "The value for the field '%s' in the table '%s' is below the minimum allowable value",
        Field, Table),
    Row(ARCA_MAXVALERR, "ARCA_MAXVALERR",
        "The value for the field '%s' in the table '%s' is above the maximum allowable value",
        Field, Table),
    Row(ARCA_REQDERR, "ARCA_REQDERR",
        "A value must be provided for the field '%s' in the table '%s'", Field, Table),
    Row(ARCA_OUTOFRANGE, "ARCA_OUTOFRANGE",
        "Invalid field number or name '%s' specified for the table '%s'", Field, Table),
    Row(ARCA_PRIMARYKEYREDEFINE, "ARCA_PRIMARYKEYREDEFINE",
        "A primary index is already defined for the table '%s' and cannot be added again", Table),
    Row(ARCA_INVALIDBLOBOFFSET, "ARCA_INVALIDBLOBOFFSET",
        "Invalid BLOB offset into the table '%s' specified", Table),
    Row(ARCA_INVALIDFLDTYPE, "ARCA_INVALIDFLDTYPE",
        "Invalid field definition specified for the field '%s' in the table '%s'", Field, Table),
    Row(ARCA_INVALIDVCHKSTRUCT, "ARCA_INVALIDVCHKSTRUCT",
        "Invalid default expression or min/max constraint specified for the field '%s' in the "
        "table '%s'",
        Field, Table),
    Row(ARCA_INDEXNAMEREQUIRED, "ARCA_INDEXNAMEREQUIRED",
        "The secondary index name is missing or not specified for the table '%s'", Table),
    Row(ARCA_INVALIDPASSWORD, "ARCA_INVALIDPASSWORD",
        "Password provided for the table '%s' is invalid", Table),
    Row(ARCA_INVALIDINDEXNAME, "ARCA_INVALIDINDEXNAME",
        "Invalid secondary index name '%s' specified for the table '%s'", Index, Table),
    Row(ARCA_INVALIDIDXDESC, "ARCA_INVALIDIDXDESC",
        "Invalid field number '%s' specified in the index '%s' for the table '%s'", Field, Index,
        Table),
    Row(ARCA_INVALIDKEY, "ARCA_INVALIDKEY",
        "Invalid key size specified in the index '%s' for the table '%s'", Index, Table),
    Row(ARCA_INDEXEXISTS, "ARCA_INDEXEXISTS",
        "The secondary index '%s' already exists for the table '%s'", Index, Table),
    Row(ARCA_INVALIDBLOBLEN, "ARCA_INVALIDBLOBLEN", "Invalid BLOB length in the table '%s'", Table),
    Row(ARCA_INVALIDBLOBHANDLE, "ARCA_INVALIDBLOBHANDLE",
        "Invalid BLOB handle for the table '%s' specified", Table),
    Row(ARCA_TABLEOPEN, "ARCA_TABLEOPEN", "The table '%s' is already in use", Table),
    Row(ARCA_INVALIDFIELDNAME, "ARCA_INVALIDFIELDNAME",
        "Invalid or duplicate field name '%s' specified for the table '%s'", Field, Table),
    Row(ARCA_NOSUCHFILTER, "ARCA_NOSUCHFILTER",
        "Invalid filter handle specified for the table '%s'", Table),
    Row(ARCA_INVALIDFILTER, "ARCA_INVALIDFILTER",
        "Filter error for the table '%s' - %s at line %u, column %u", Table, Message, Line, Column),
    Row(ARCA_LOCKREADLOCK, "ARCA_LOCKREADLOCK",
        "Cannot read lock the lock file for the database '%s'", Database),
    Row(ARCA_LOCKREADUNLOCK, "ARCA_LOCKREADUNLOCK",
        "Cannot read unlock the lock file for the database '%s'", Database),
    Row(ARCA_LOCKWRITELOCK, "ARCA_LOCKWRITELOCK",
        "Cannot write lock the lock file for the database '%s'", Database),
    Row(ARCA_LOCKWRITEUNLOCK, "ARCA_LOCKWRITEUNLOCK",
        "Cannot write unlock the lock file for the database '%s'", Database),
    Row(ARCA_READLOCK, "ARCA_READLOCK", "Cannot read lock the table '%s'", Table),
    Row(ARCA_READUNLOCK, "ARCA_READUNLOCK", "Cannot read unlock the table '%s'", Table),
    Row(ARCA_WRITELOCK, "ARCA_WRITELOCK", "Cannot write lock the table '%s'", Table),
    Row(ARCA_WRITEUNLOCK, "ARCA_WRITEUNLOCK", "Cannot write unlock the table '%s'", Table),
    Row(ARCA_TRANSLOCK, "ARCA_TRANSLOCK", "Transaction cannot lock the database '%s'", Database),
    Row(ARCA_TRANSUNLOCK, "ARCA_TRANSUNLOCK", "Transaction cannot unlock the database '%s'",
        Database),
    Row(ARCA_LOCKED, "ARCA_LOCKED", "Cannot lock the table '%s'", Table),
    Row(ARCA_UNLOCKFAILED, "ARCA_UNLOCKFAILED",
        "Cannot unlock the table or record in the table '%s'", Table),
    Row(10243, nullptr, "Cannot lock the session (ID: %u)", SessionID),
    Row(ARCA_NEEDEXCLACCESS, "ARCA_NEEDEXCLACCESS", "The table '%s' must be opened exclusively",
        Table),
    Row(ARCA_RECLOCKFAILED, "ARCA_RECLOCKFAILED", "Cannot lock record in the table '%s'", Table),
    Row(ARCA_NOTSUFFTABLERIGHTS, "ARCA_NOTSUFFTABLERIGHTS",
        "Insufficient rights to the table '%s', a password is required", Table),
    Row(ARCA_NOTABLOB, "ARCA_NOTABLOB", "Invalid BLOB field '%s' specified for the table '%s'",
        Field, Table),
    Row(ARCA_OSENOENT, "ARCA_OSENOENT", "Table or backup file '%s' does not exist", Table),
    Row(ARCA_OSEMFILE, "ARCA_OSEMFILE",
        "Too many operating system files open while attempting to open the table '%s'", Table),
    Row(ARCA_OSEACCES, "ARCA_OSEACCES", "Access denied to table or backup file '%s'", Table),
    Row(ARCA_OSEBADF, "ARCA_OSEBADF", "Invalid operating system file handle for the table '%s'",
        Table),
    Row(ARCA_OSENOMEM, "ARCA_OSENOMEM",
        "There is insufficient operating system memory available for the current operation"),
    Row(ARCA_OSENODEV, "ARCA_OSENODEV",
        "Access denied to logical operating system device for the table '%s'", Table),
    Row(ARCA_OSENOTSAM, "ARCA_OSENOTSAM", "The table or backup file '%s' has been moved", Table),
    Row(ARCA_OSUNKNOWN, "ARCA_OSUNKNOWN",
        "An unknown operating system error %u occurred with the table or backup file '%s'", OSError,
        Table),
    Row(ARCA_REMOTECOMMLOST, "ARCA_REMOTECOMMLOST",
        "The connection to the database server at '%s' has been lost", Remote),
    Row(ARCA_REMOTEENCRYPTREQ, "ARCA_REMOTEENCRYPTREQ",
        "The database server at '%s' requires an encrypted connection", Remote),
    Row(ARCA_REMOTEUNKNOWN, "ARCA_REMOTEUNKNOWN",
        "An unknown error ('%s') occurred with the connection to the database server at '%s', "
        "please check the server log",
        Message, Remote),
    Row(ARCA_REMOTECONNECT, "ARCA_REMOTECONNECT",
        "A connection to the database server at '%s' cannot be established", Remote),
    Row(ARCA_REMOTENOLOGIN, "ARCA_REMOTENOLOGIN",
        "A connection to the database server at '%s' cannot be established, the server is not "
        "accepting new logins",
        Remote),
    Row(ARCA_REMOTEMAXCONNECT, "ARCA_REMOTEMAXCONNECT",
        "A connection to the database server at '%s' cannot be established, the maximum number of "
        "server or user connections has been reached",
        Remote),
    Row(ARCA_REMOTEADDRESSBLOCK, "ARCA_REMOTEADDRESSBLOCK",
        "A connection to the database server at '%s' cannot be established, the client address is "
        "blocked",
        Remote),
    Row(ARCA_REMOTECALLBACK, "ARCA_REMOTECALLBACK", nullptr),
    Row(ARCA_REMOTECALLBACKERR, "ARCA_REMOTECALLBACKERR",
        "A server callback error occurred for the database server at '%s'", Remote),
    Row(ARCA_REMOTEVERSION, "ARCA_REMOTEVERSION",
        "A call to the database server at '%s' failed, the client engine version does not match "
        "the server",
        Remote),
    Row(ARCA_REMOTEINVLOGIN, "ARCA_REMOTEINVLOGIN",
        "A connection to the database server at '%s' cannot be established, the login information "
        "provided is invalid",
        Remote),
    Row(ARCA_REMOTENOTAUTH, "ARCA_REMOTENOTAUTH",
        "The user '%s' is not authorized to perform this operation with the database '%s' on the "
        "database server at '%s'",
        User, Database, Remote),
    Row(ARCA_REMOTENOTADMIN, "ARCA_REMOTENOTADMIN",
        "The user '%s' is not authorized to perform administration functions on the database "
        "server at '%s'",
        User, Remote),
    Row(ARCA_REMOTEINVUSER, "ARCA_REMOTEINVUSER", "The user name is either invalid or blank"),
    Row(ARCA_REMOTENOUSER, "ARCA_REMOTENOUSER",
        "The user '%s' does not exist on the database server at '%s'", User, Remote),
    Row(ARCA_REMOTEDUPUSER, "ARCA_REMOTEDUPUSER",
        "The user '%s' already exists on the database server at '%s'", User, Remote),
    Row(ARCA_REMOTEINVDB, "ARCA_REMOTEINVDB",
        "The database name or directory is either invalid or blank"),
    Row(ARCA_REMOTENODB, "ARCA_REMOTENODB",
        "The database '%s' does not exist on the database server at '%s'", Database, Remote),
    Row(ARCA_REMOTEDUPDB, "ARCA_REMOTEDUPDB",
        "The database '%s' already exists on the database server at '%s'", Database, Remote),
    Row(ARCA_REMOTEINVDBUSER, "ARCA_REMOTEINVDBUSER",
        "The database user name is either invalid or blank"),
    Row(ARCA_REMOTENODBUSER, "ARCA_REMOTENODBUSER",
        "The database user '%s' does not exist for the database '%s' on the database server at "
        "'%s'",
        User, Database, Remote),
    Row(ARCA_REMOTEDUPDBUSER, "ARCA_REMOTEDUPDBUSER",
        "The database user '%s' already exists for the database '%s' on the database server at "
        "'%s'",
        User, Database, Remote),
    Row(11299, nullptr, "The procedure name is either invalid or blank"),
    Row(11300, nullptr, "The procedure '%s' does not exist on the database server at '%s'",
        Procedure, Remote),
    Row(11301, nullptr, "The procedure '%s' already exists on the database server at '%s'",
        Procedure, Remote),
    Row(11302, nullptr, "The procedure user name is either invalid or blank"),
    Row(11303, nullptr,
        "The procedure user '%s' does not exist for the database '%s' on the database server at "
        "'%s'",
        User, Procedure, Remote),
    Row(11304, nullptr,
        "The procedure user '%s' already exists for the database '%s' on the database server at "
        "'%s'",
        User, Procedure, Remote),
    Row(11305, nullptr, "The event name is either invalid or blank"),
    Row(11306, nullptr, "The event '%s' does not exist on the database server at '%s'", Event,
        Remote),
    Row(11307, nullptr, "The event '%s' already exists on the database server at '%s'", Event,
        Remote),
    Row(ARCA_REMOTEINVREQUEST, "ARCA_REMOTEINVREQUEST",
        "An invalid or unknown request was made to the database server at '%s'", Remote),
    Row(ARCA_IMPORTERROR, "ARCA_IMPORTERROR",
        "An error occurred during the import into the table '%s' - %s", Table, Message),
    Row(ARCA_EXPORTERROR, "ARCA_EXPORTERROR",
        "An error occurred during the export from the table '%s' - %s", Table, Message),
    Row(ARCA_LOADSTREAMERROR, "ARCA_LOADSTREAMERROR",
        "An error occurred during the loading of a stream into the table '%s' - %s", Table,
        Message),
    Row(ARCA_SAVESTREAMERROR, "ARCA_SAVESTREAMERROR",
        "An error occurred during the saving of the table '%s' to a stream - %s", Table, Message),
    Row(ARCA_TRIGGERERROR, "ARCA_TRIGGERERROR",
        "An error occurred during a trigger on the table '%s' - %s", Table, Message),
    Row(11315, nullptr, "An error occurred during a transaction trigger on the database '%s' - %s",
        Database, Message),
    Row(11316, nullptr, nullptr),
    Row(ARCA_SQLPARSE, "ARCA_SQLPARSE", "SQL parsing error - %s at line %u, column %u", Message,
        Line, Column),
    Row(ARCA_SQLEXEC, "ARCA_SQLEXEC", "SQL execution error - %s", Message),
    Row(ARCA_OLDVERSION, "ARCA_OLDVERSION", "The table '%s' is not the correct version", Table),
    Row(ARCA_BADSIGNATURE, "ARCA_BADSIGNATURE", "The table or backup file '%s' is not valid",
        Table),
    Row(ARCA_SEARCHCOLREQD, "ARCA_SEARCHCOLREQD",
        "Invalid field '%s' specified for the index '%s' in the table '%s'", Field, Index, Table),
    Row(ARCA_TABLEEXISTS, "ARCA_TABLEEXISTS", "The table '%s' already exists", Table),
    Row(ARCA_COMPRESS, "ARCA_COMPRESS", "Error compressing data"),
    Row(ARCA_UNCOMPRESS, "ARCA_UNCOMPRESS", "Error uncompressing data"),
    Row(ARCA_CANNOTLOADLDDRV, "ARCA_CANNOTLOADLDDRV",
        "The locale support for the table '%s' is not available or installed", Table),
};

// Evaluated by the compiler through the static_assert below, so an entry put in the wrong place
// stops the build instead of making lookups miss at run time.
constexpr bool RowsSorted() {
  // Starts at the second row because each row is compared with the one before it. The test uses >=
  // so that two equal codes fail too: with duplicates, the search would only ever reach the first
  // of them.
  for (size_t i = 1; i < std::size(kErrorRows); ++i)
    if (kErrorRows[i - 1].Code >= kErrorRows[i].Code) return false;
  return true;
}
static_assert(RowsSorted(), "error rows must be sorted by code without duplicates");

// Returns the row for a code, or nullptr when the table has none. The row lies in static storage,
// so the pointer stays valid for the life of the program and is never freed.
const TErrorRow* FindRow(TEngineErrorCode code) {
  const auto* end = std::end(kErrorRows);
  // Finds the first row whose code is not less than the wanted one, which relies on the ascending
  // order proved above. For a code that falls in a gap this is the row of the next higher code,
  // and for a code above the last row it is end.
  const auto* row =
      std::lower_bound(std::begin(kErrorRows), end, code,
                       [](const TErrorRow& r, TEngineErrorCode c) { return r.Code < c; });
  // The end test must come first, since end may not be dereferenced. The equality test then
  // rejects the neighbouring row found for a code in a gap, which would otherwise supply the text
  // of a different error.
  return (row != end && row->Code == code) ? row : nullptr;
}

// Returns a view into the context without copying, so it is valid only as long as the string that
// the caller's view refers to. The formatter appends it at once and does not keep it.
std::string_view FieldText(Fld field, const TErrorTextContext& context) {
  switch (field) {
    case Table:
      return context.TableName;
    case Database:
      return context.DatabaseName;
    case Field:
      return context.FieldName;
    case Index:
      return context.IndexName;
    case Message:
      return context.Message;
    case Remote:
      return context.RemoteName;
    case User:
      return context.UserName;
    case Procedure:
      return context.ProcedureName;
    case Event:
      return context.EventName;
    // Number fields end here: a row that paired "%s" with Line, for example, would show nothing
    // between the quotes rather than fail.
    default:
      return {};
  }
}

// Counterpart of FieldText for "%u". The value is returned signed, as the context stores it; the
// formatter converts it to unsigned before printing.
int32_t FieldNumber(Fld field, const TErrorTextContext& context) {
  switch (field) {
    case Line:
      return context.Line;
    case Column:
      return context.Column;
    case OSError:
      return context.OSErrorNumber;
    case SessionID:
      return context.SessionID;
    // Name fields end here, so a row that paired "%u" with Table would print 0.
    default:
      return 0;
  }
}

}  // namespace

std::string FormatEngineErrorText(TEngineErrorCode ErrorCode, const TErrorTextContext& Context) {
  const TErrorRow* row = FindRow(ErrorCode);
  // A code without a row and a row without a text are treated alike. ARCA_NONE is such a row, so
  // formatting code 0 yields the unknown-error text, not an empty string; callers have to test for
  // success themselves.
  if (row == nullptr || row->Text == nullptr) return kUnknownErrorText;

  // Placeholders are replaced one by one; the inserted names are never read as format text.
  std::string result;
  // Index of the next unused entry in row->Fields. It advances once per placeholder, whether that
  // is "%s" or "%u", so both kinds draw from the same list.
  size_t next = 0;
  // The pointer moves over the row's own text only. A table named "a%sb" is therefore inserted as
  // it stands and does not use up a field.
  for (const char* p = row->Text; *p != '\0'; ++p) {
    // Reading p[1] stays inside the string, because p[0] is '%' here and at worst the terminating
    // zero follows. When the listed fields are used up, or another character follows the '%', the
    // '%' is copied as ordinary text.
    if (p[0] == '%' && (p[1] == 's' || p[1] == 'u') && next < row->FieldCount) {
      const Fld field = row->Fields[next++];
      if (p[1] == 's') {
        result += FieldText(field, Context);
      } else {
        // An unsigned 32-bit value has at most 10 decimal digits, so 16 characters always suffice
        // and the conversion cannot run out of room. That is why ec is not examined.
        char digits[16];
        // Gives "%u" its usual unsigned meaning: a stored -1 is printed as 4294967295, without a
        // minus sign.
        const auto value = static_cast<uint32_t>(FieldNumber(field, Context));
        const auto [end, ec] = std::to_chars(digits, digits + sizeof(digits), value);
        // std::to_chars writes no terminating zero, so the end pointer it returns marks where the
        // digits stop.
        result.append(digits, end);
      }
      // Steps over the 's' or 'u'; the loop's own increment then moves past it. Without this step
      // the letter would be printed after the inserted value.
      ++p;
    } else {
      result += *p;
    }
    // Stops as soon as the limit is reached, as later characters would be cut off anyway. The
    // length can jump past the limit here, because an inserted name is appended whole.
    if (result.size() >= kMaxErrorTextLength) break;
  }
  // Cuts what a long name added beyond the limit. With "Cannot read lock the table '%s'" and a
  // 300-character name, the 28 characters before the placeholder and the name make 328; the result
  // keeps 254, so 226 characters of the name remain and the closing quote is lost.
  if (result.size() > kMaxErrorTextLength) result.resize(kMaxErrorTextLength);
  return result;
}

// The view refers to a string literal in the table, so it can be kept for as long as the program
// runs.
std::string_view EngineErrorConstantName(TEngineErrorCode ErrorCode) {
  const TErrorRow* row = FindRow(ErrorCode);
  // The null test on Constant is needed because building a std::string_view from a null pointer is
  // undefined. An unlisted code and a listed one without a constant, such as 11299, both give an
  // empty view, so the result does not tell them apart.
  return (row != nullptr && row->Constant != nullptr) ? std::string_view(row->Constant)
                                                      : std::string_view();
}

}  // namespace arca
