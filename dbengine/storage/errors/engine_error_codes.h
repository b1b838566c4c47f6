// Engine error codes: every failure inside the engine is reported with one of these 16-bit codes.
// Codes listed without a constant name in the error table are used by number (see the comments).
#pragma once

#include <cstdint>

namespace arca {

using TEngineErrorCode = uint16_t;

// No failure code below is 0, so this value can share the 16-bit type with them without being
// mistaken for one.
inline constexpr TEngineErrorCode ARCA_NONE = 0;

// Navigation and the current record.
inline constexpr TEngineErrorCode ARCA_BOF = 8705;
inline constexpr TEngineErrorCode ARCA_EOF = 8706;
// 8707 has no constant, and later groups have such gaps too. Compare with the named constants and
// do not count through a range.
inline constexpr TEngineErrorCode ARCA_KEYORRECDELETED = 8708;
inline constexpr TEngineErrorCode ARCA_NOCURRREC = 8709;
inline constexpr TEngineErrorCode ARCA_RECNOTFOUND = 8710;
// The codes of this group share the high byte 0x22: 8705 is 0x2201 and 8711 is 0x2207. The next
// group starts at 0x2301, which is 8961.
inline constexpr TEngineErrorCode ARCA_ENDOFBLOB = 8711;

// Damaged headers and buffers.
inline constexpr TEngineErrorCode ARCA_HEADERCORRUPT = 8961;
inline constexpr TEngineErrorCode ARCA_FILECORRUPT = 8962;
inline constexpr TEngineErrorCode ARCA_MEMOCORRUPT = 8963;
inline constexpr TEngineErrorCode ARCA_INDEXCORRUPT = 8965;

// Reading and writing.
inline constexpr TEngineErrorCode ARCA_READERR = 9217;
// Reading and writing have separate codes, so a handler meant for both must test both.
inline constexpr TEngineErrorCode ARCA_WRITEERR = 9218;

// Limits.
inline constexpr TEngineErrorCode ARCA_RECTOOBIG = 9477;
inline constexpr TEngineErrorCode ARCA_TABLEFULL = 9479;
inline constexpr TEngineErrorCode ARCA_DATABASEFULL = 9480;
inline constexpr TEngineErrorCode ARCA_INTERNALLIMIT = 9482;
inline constexpr TEngineErrorCode ARCA_INDEXLIMIT = 9487;
inline constexpr TEngineErrorCode ARCA_FLDLIMIT = 9492;
inline constexpr TEngineErrorCode ARCA_OPENBLOBLIMIT = 9494;
// Still in the 0x25 block of this group: 9498 is 0x251A, and the first limit, 9477, is 0x2505.
inline constexpr TEngineErrorCode ARCA_BLOBLIMIT = 9498;

// Keys and field values.
inline constexpr TEngineErrorCode ARCA_KEYVIOL = 9729;
inline constexpr TEngineErrorCode ARCA_MINVALERR = 9730;
inline constexpr TEngineErrorCode ARCA_MAXVALERR = 9731;
inline constexpr TEngineErrorCode ARCA_REQDERR = 9732;

// Definitions, names, handles and filters.
inline constexpr TEngineErrorCode ARCA_OUTOFRANGE = 9985;
// This group runs from 9985 (0x2701) to 10051 (0x2743), with many unnamed numbers between.
inline constexpr TEngineErrorCode ARCA_PRIMARYKEYREDEFINE = 9993;
inline constexpr TEngineErrorCode ARCA_INVALIDBLOBOFFSET = 9998;
inline constexpr TEngineErrorCode ARCA_INVALIDFLDTYPE = 10000;
inline constexpr TEngineErrorCode ARCA_INVALIDVCHKSTRUCT = 10006;
inline constexpr TEngineErrorCode ARCA_INDEXNAMEREQUIRED = 10010;
inline constexpr TEngineErrorCode ARCA_INVALIDPASSWORD = 10015;
inline constexpr TEngineErrorCode ARCA_INVALIDINDEXNAME = 10022;
inline constexpr TEngineErrorCode ARCA_INVALIDIDXDESC = 10023;
inline constexpr TEngineErrorCode ARCA_INVALIDKEY = 10026;
inline constexpr TEngineErrorCode ARCA_INDEXEXISTS = 10027;
inline constexpr TEngineErrorCode ARCA_INVALIDBLOBLEN = 10029;
inline constexpr TEngineErrorCode ARCA_INVALIDBLOBHANDLE = 10030;
inline constexpr TEngineErrorCode ARCA_TABLEOPEN = 10031;
inline constexpr TEngineErrorCode ARCA_INVALIDFIELDNAME = 10038;
inline constexpr TEngineErrorCode ARCA_NOSUCHFILTER = 10050;
inline constexpr TEngineErrorCode ARCA_INVALIDFILTER = 10051;

// Locks.
inline constexpr TEngineErrorCode ARCA_LOCKREADLOCK = 10221;
// From 10221 to 10230 the codes come in pairs: the odd number is the lock and the even number
// after it the matching unlock, as in 10221 and 10222. These codes still have the high byte 0x27,
// like the definition errors above, so the high byte alone does not identify a lock error.
inline constexpr TEngineErrorCode ARCA_LOCKREADUNLOCK = 10222;
inline constexpr TEngineErrorCode ARCA_LOCKWRITELOCK = 10223;
inline constexpr TEngineErrorCode ARCA_LOCKWRITEUNLOCK = 10224;
inline constexpr TEngineErrorCode ARCA_READLOCK = 10225;
inline constexpr TEngineErrorCode ARCA_READUNLOCK = 10226;
inline constexpr TEngineErrorCode ARCA_WRITELOCK = 10227;
inline constexpr TEngineErrorCode ARCA_WRITEUNLOCK = 10228;
inline constexpr TEngineErrorCode ARCA_TRANSLOCK = 10229;
inline constexpr TEngineErrorCode ARCA_TRANSUNLOCK = 10230;
// The high byte changes to 0x28 here (10241 is 0x2801), so the lock codes span two blocks.
inline constexpr TEngineErrorCode ARCA_LOCKED = 10241;
inline constexpr TEngineErrorCode ARCA_UNLOCKFAILED = 10242;
// 10243 (no constant): cannot lock a session; client/server only.
inline constexpr TEngineErrorCode ARCA_NEEDEXCLACCESS = 10253;
inline constexpr TEngineErrorCode ARCA_RECLOCKFAILED = 10258;

// Rights and BLOB fields.
inline constexpr TEngineErrorCode ARCA_NOTSUFFTABLERIGHTS = 10498;
// 10753 is 0x2A01 while the rights code 10498 is 0x2902: two blocks under one heading.
inline constexpr TEngineErrorCode ARCA_NOTABLOB = 10753;

// Operating system.
inline constexpr TEngineErrorCode ARCA_OSENOENT = 11010;
// Less the base 11008 (0x2B00) this is 4, the Windows number for too many open files, whereas
// EMFILE is 24 in the C runtime. An errno value therefore cannot simply be added to the base.
inline constexpr TEngineErrorCode ARCA_OSEMFILE = 11012;
inline constexpr TEngineErrorCode ARCA_OSEACCES = 11013;
inline constexpr TEngineErrorCode ARCA_OSEBADF = 11014;
inline constexpr TEngineErrorCode ARCA_OSENOMEM = 11016;
inline constexpr TEngineErrorCode ARCA_OSENODEV = 11023;
inline constexpr TEngineErrorCode ARCA_OSENOTSAM = 11025;
inline constexpr TEngineErrorCode ARCA_OSUNKNOWN = 11047;

// Client/server (no path of this system raises them).
inline constexpr TEngineErrorCode ARCA_REMOTECOMMLOST = 11276;
// 11278, the next number, has no constant.
inline constexpr TEngineErrorCode ARCA_REMOTEENCRYPTREQ = 11277;
inline constexpr TEngineErrorCode ARCA_REMOTEUNKNOWN = 11279;
inline constexpr TEngineErrorCode ARCA_REMOTECONNECT = 11280;
inline constexpr TEngineErrorCode ARCA_REMOTENOLOGIN = 11281;
inline constexpr TEngineErrorCode ARCA_REMOTEMAXCONNECT = 11282;
inline constexpr TEngineErrorCode ARCA_REMOTEADDRESSBLOCK = 11283;
inline constexpr TEngineErrorCode ARCA_REMOTECALLBACK = 11284;
inline constexpr TEngineErrorCode ARCA_REMOTECALLBACKERR = 11285;
inline constexpr TEngineErrorCode ARCA_REMOTEVERSION = 11286;
inline constexpr TEngineErrorCode ARCA_REMOTEINVLOGIN = 11287;
inline constexpr TEngineErrorCode ARCA_REMOTENOTAUTH = 11288;
inline constexpr TEngineErrorCode ARCA_REMOTENOTADMIN = 11289;
inline constexpr TEngineErrorCode ARCA_REMOTEINVUSER = 11290;
inline constexpr TEngineErrorCode ARCA_REMOTENOUSER = 11291;
inline constexpr TEngineErrorCode ARCA_REMOTEDUPUSER = 11292;
inline constexpr TEngineErrorCode ARCA_REMOTEINVDB = 11293;
inline constexpr TEngineErrorCode ARCA_REMOTENODB = 11294;
inline constexpr TEngineErrorCode ARCA_REMOTEDUPDB = 11295;
inline constexpr TEngineErrorCode ARCA_REMOTEINVDBUSER = 11296;
inline constexpr TEngineErrorCode ARCA_REMOTENODBUSER = 11297;
inline constexpr TEngineErrorCode ARCA_REMOTEDUPDBUSER = 11298;
// 11299-11307 (no constants): procedure and event names on a server.
inline constexpr TEngineErrorCode ARCA_REMOTEINVREQUEST = 11308;

// Import, export, streams and triggers.
inline constexpr TEngineErrorCode ARCA_IMPORTERROR = 11309;
// The import, export and stream codes continue directly after the client/server codes and share
// their high byte, 0x2C. A test on that byte would take a failed export for a connection error.
inline constexpr TEngineErrorCode ARCA_EXPORTERROR = 11310;
inline constexpr TEngineErrorCode ARCA_LOADSTREAMERROR = 11312;
inline constexpr TEngineErrorCode ARCA_SAVESTREAMERROR = 11313;
// The transaction and SQL trigger failures have their own numbers, 11315 and 11316, so a test for
// this constant does not cover them.
inline constexpr TEngineErrorCode ARCA_TRIGGERERROR = 11314;
// 11315 (no constant): a transaction trigger on a database failed.
// 11316 (no constant): the data-access layer's SQL-trigger handler failed; default text.

// SQL.
inline constexpr TEngineErrorCode ARCA_SQLPARSE = 11949;
inline constexpr TEngineErrorCode ARCA_SQLEXEC = 11950;

// Table versions, signatures, index fields, existing tables.
inline constexpr TEngineErrorCode ARCA_OLDVERSION = 12035;
inline constexpr TEngineErrorCode ARCA_BADSIGNATURE = 12036;
// The codes under this heading do not form one range: 12036 is 0x2F04, 12292 is 0x3004 and 13060
// is 0x3304.
inline constexpr TEngineErrorCode ARCA_SEARCHCOLREQD = 12292;
inline constexpr TEngineErrorCode ARCA_TABLEEXISTS = 13060;

// Compression.
inline constexpr TEngineErrorCode ARCA_COMPRESS = 15001;
// TDataEngine::Decompress raises this for a negative size, for a null buffer with a size above 0,
// for a hook that returns false and for any exception during the work. The code alone does not
// tell these apart; ARCA_COMPRESS is raised in the same way by Compress.
inline constexpr TEngineErrorCode ARCA_UNCOMPRESS = 15002;

// Locales.
inline constexpr TEngineErrorCode ARCA_CANNOTLOADLDDRV = 15878;

}  // namespace arca
