// A node of an expression tree (filters, computed fields, every expression of SQL) with the
// enumerations that go with it.
//
// Ownership: a node owns its LeftExpToken, RightExpToken and the nodes in ArgumentExpTokens; a
// whole tree is freed with FreeExpTokenTree, never by deleting one node, whose destructor frees
// only its own value buffer and argument list. UpperExpToken, ParamExpToken, DataSource,
// SourceObject and FunctionDefinition are references. The links are plain pointers because
// rewrites share, swap and move subtrees between nodes; a node belongs to exactly one tree at a
// time.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/expr/query_types.h"

namespace arca {

class TSourceTableLink;
struct TFunctionDefinition;

// Kind of a node (one byte).
enum TExpTokenType : uint8_t {
  etNULL = 0,       // not yet classified
  etUNARY = 1,      // eoNOT, eoMINUS, eoPLUS; operand in LeftExpToken
  etBINARY = 2,     // AND, OR, arithmetic and the comparisons; LeftExpToken and RightExpToken
  etCOMPARE = 3,    // string comparison made by filter preparation
  etEXTBINARY = 4,  // LIKE, IN, BETWEEN, their NOT forms, IN sub-select; ArgumentExpTokens
  etFIELD = 5,      // column reference, "*", or the holder of an IN sub-query
  etCONST = 6,      // constant, NULL literal or parameter
  etTUPLE = 7,      // tuple
  etFUNC = 8        // function, aggregate or keyword value; ArgumentExpTokens
};

// Operator or function of a node (one byte). The comparisons are the run eoEQ..eoLE; the
// aggregates eoSUM..eoSTDDEV and eoLIST.
enum TExpOperator : uint8_t {
  eoNOTDEFINED = 0,
  eoISBLANK = 1,
  eoNOTBLANK = 2,
  eoEQ = 3,
  eoNE = 4,
  eoGT = 5,
  eoLT = 6,
  eoGE = 7,
  eoLE = 8,
  eoNOT = 9,
  eoAND = 10,
  eoOR = 11,
  eoTUPLE = 12,
  eoFIELD = 13,
  eoCONST = 14,
  eoMINUS = 15,
  eoPLUS = 16,
  eoADD = 17,
  eoSUB = 18,
  eoMUL = 19,
  eoDIV = 20,
  eoSUM = 21,
  eoRUNSUM = 22,
  eoCOUNT = 23,
  eoMIN = 24,
  eoMAX = 25,
  eoAVG = 26,
  eoSTDDEV = 27,
  eoLIKE = 28,
  eoIN = 29,
  eoSUBIN = 30,
  eoUPPER = 31,
  eoLOWER = 32,
  eoBETWEEN = 33,
  eoNOTBETWEEN = 34,
  eoNOTLIKE = 35,
  eoNOTIN = 36,
  eoNOTSUBIN = 37,
  eoSUBSTRING = 38,
  eoREPLACE = 39,
  eoPOS = 40,
  eoOCCURS = 41,
  eoTRIMLEADING = 42,
  eoTRIMTRAILING = 43,
  eoTRIMBOTH = 44,
  eoLENGTH = 45,
  eoLEFT = 46,
  eoRIGHT = 47,
  eoREPEAT = 48,
  eoCONCAT = 49,
  eoCAST = 50,
  eoEXTRACTYEAR = 51,
  eoEXTRACTMONTH = 52,
  eoEXTRACTWEEK = 53,
  eoEXTRACTDAY = 54,
  eoEXTRACTDAYOFWEEK = 55,
  eoEXTRACTDAYOFYEAR = 56,
  eoEXTRACTHOUR = 57,
  eoEXTRACTMINUTE = 58,
  eoEXTRACTSECOND = 59,
  eoEXTRACTMSECOND = 60,
  eoMSECSYEARS = 61,
  eoMSECSDAYS = 62,
  eoMSECSHOURS = 63,
  eoMSECSMINS = 64,
  eoMSECSSECS = 65,
  eoMSECSMSECS = 66,
  eoIF = 67,
  eoCOALESCE = 68,
  eoIFNULL = 69,
  eoABS = 70,
  eoROUND = 71,
  eoMOD = 72,
  eoACOS = 73,
  eoASIN = 74,
  eoATAN = 75,
  eoATAN2 = 76,
  eoCEILING = 77,
  eoCOS = 78,
  eoCOT = 79,
  eoDEGREES = 80,
  eoEXP = 81,
  eoFLOOR = 82,
  eoLOG = 83,
  eoLOG10 = 84,
  eoPI = 85,
  eoPOWER = 86,
  eoRADIANS = 87,
  eoRAND = 88,
  eoSIGN = 89,
  eoSIN = 90,
  eoSQRT = 91,
  eoTAN = 92,
  eoTRUNCATE = 93,
  eoTEXTSEARCH = 94,
  eoTEXTOCCURS = 95,
  eoLASTAUTOINC = 96,
  eoIDENTCURRENT = 97,
  eoCUSTOMFUNC = 98,
  eoCURDATE = 99,
  eoCURTIME = 100,
  eoCURTIMESTAMP = 101,
  eoCURGUID = 102,
  eoSUBEXISTS = 103,
  eoNOTSUBEXISTS = 104,
  eoNULLIF = 105,
  eoCASE = 106,
  eoCASEOPTION = 107,
  eoCASERESULT = 108,
  eoLIST = 109
};

// What an expression may contain; bit n of TParseOptions is modifier n.
enum TParseModifiers : uint8_t {
  pmAllowAggregates = 0,     // SUM, RUNSUM, AVG, STDDEV, MIN, MAX, COUNT, LIST
  pmAllowAllFields = 1,      // "*" alone or after a table qualifier
  pmAllowExtPredicates = 2,  // BETWEEN, LIKE, IN and IS [NOT] NULL
  pmAllowParameters = 3,     // the parameter marker "?"
  pmAllowSubSelects = 4,     // IN (SELECT ...)
  pmAllowTableQualifier = 5  // a column qualified by a table or correlation name
};

// A set of TParseModifiers in one byte.
struct TParseOptions {
  uint8_t Bits = 0;

  constexpr TParseOptions() = default;
  constexpr TParseOptions(std::initializer_list<TParseModifiers> modifiers) {
    for (const TParseModifiers m : modifiers) Include(m);
  }
  constexpr bool Contains(TParseModifiers m) const { return (Bits >> m) & 1; }
  constexpr void Include(TParseModifiers m) { Bits |= static_cast<uint8_t>(1u << m); }
  constexpr void Exclude(TParseModifiers m) { Bits &= static_cast<uint8_t>(~(1u << m)); }
  constexpr bool operator==(const TParseOptions&) const = default;
};

class TExpToken {
 public:
  // A node of kind etNULL with no arguments and a zero-filled value buffer of
  // kMinValueBufferSize bytes.
  TExpToken();
  ~TExpToken() = default;
  TExpToken(const TExpToken&) = delete;
  TExpToken& operator=(const TExpToken&) = delete;

  // The smallest capacity of an allocated value buffer.
  static constexpr int32_t kMinValueBufferSize = 1024;

  // The source text of the node as written.
  std::string TokenLiteral;
  TExpTokenType TokenType = etNULL;
  TExpOperator TokenOperator = eoNOTDEFINED;
  // Optimiser annotations: how far an index serves the condition, the rows or keys it covers, its
  // estimated cost in bytes and the node's depth (root 1).
  TOptimizeLevel OptimizeLevel = olNone;
  int32_t OptimizeCount = 0;
  int64_t OptimizeCost = 0;
  int32_t Level = 0;
  // Field nodes: column name ("*" for all columns), bound column number, table qualifier or
  // correlation name, and the table the field (or a table function) reads (evaluation_links.h).
  std::string FieldName;
  uint16_t FieldNumber = 0;
  std::string SourceAlias;
  TSourceTableLink* DataSource = nullptr;
  // The parser's object context when the node was made: the cursor of a filter, the query object
  // of SQL, the sub-query of an IN sub-select.
  void* SourceObject = nullptr;
  bool IsNull = false;
  bool InvalidValue = false;  // the evaluator found no valid value
  int32_t PartialLength = 0;  // leading characters a string comparison uses, 0 = all
  bool CaseInsensitive = false;
  bool Descending = false;
  uint8_t DataType = 0;  // data type code (data_types.h)
  uint8_t SubType = 0;
  uint8_t DataDecimals = 0;
  int32_t Line = 0;  // position of the node's first character in the parsed text
  int32_t Column = 0;
  TExpToken* UpperExpToken = nullptr;  // parent link, when a pass sets it
  TExpToken* LeftExpToken = nullptr;
  TExpToken* RightExpToken = nullptr;
  TExpToken* ParamExpToken = nullptr;  // sub-expression a constant was computed from
  std::vector<TExpToken*> ArgumentExpTokens;
  const TFunctionDefinition* FunctionDefinition = nullptr;  // cached for a custom function

  // The value buffer: strings are NUL-terminated 8-bit text, other types their binary value. Null
  // when the node has no buffer.
  char* Value() { return FValue.get(); }
  const char* Value() const { return FValue.get(); }
  int32_t ValueBufferSize() const { return FValueBufferSize; }

  // Size of the value in bytes (a string's counts its terminator). A changed size resizes the
  // value buffer by ResizeValueBuffer, so a size of 0 leaves the node without a buffer.
  int32_t DataSize() const { return FDataSize; }
  void SetDataSize(int32_t size);

  // size 1 to kMinValueBufferSize: capacity exactly kMinValueBufferSize (grown zero-filled or
  // shrunk); above: grown to size with the new part zero-filled, never shrunk; 0 or less: freed.
  void ResizeValueBuffer(int32_t size);

  // Argument index (0-based), or null when index is not below the argument count.
  TExpToken* GetArgumentExpToken(int32_t index) const;
  // Stores value at index, extending the list with null entries up to it; the previous entry is
  // not freed.
  void SetArgumentExpToken(int32_t index, TExpToken* value);

  // Shallow copy of the node: every field but Line, Column, ParamExpToken and FunctionDefinition,
  // the value as CopyValue does, and the operand links and argument list as the same references.
  void Copy(const TExpToken& source);

  // Copies the value only: the buffer (resized to the source's capacity, all of it copied),
  // IsNull, InvalidValue, DataType, SubType, DataSize and DataDecimals.
  void CopyValue(const TExpToken& source);

  // Same kind, operator, FieldName and SourceAlias (ignoring case), PartialLength,
  // CaseInsensitive, Descending, type, subtype, size and decimals; for constants also the same
  // IsNull and the same first DataSize value bytes. Operands are not compared.
  bool Compare(const TExpToken& other) const;

  // How the value is handed to a custom function: a String longer than 512 characters goes as a
  // Memo BLOB. GetParamDataSize is then kParamReferenceSize (a 32-bit length and a pointer),
  // else DataSize.
  static constexpr int32_t kParamReferenceSize =
      static_cast<int32_t>(sizeof(int32_t) + sizeof(const char*));
  uint8_t GetParamDataType() const;
  uint8_t GetParamSubType() const;
  int32_t GetParamDataSize() const;
  // Writes GetParamDataSize bytes into target: the value, or for a BLOB or long String the
  // 32-bit length (DataSize - 1 for a Memo, else DataSize) and a pointer to this node's buffer.
  void CopyParamValue(char* target) const;

 private:
  std::unique_ptr<char[]> FValue;
  int32_t FValueBufferSize = 0;
  int32_t FDataSize = 0;
};

// Frees a whole tree (operands and arguments first, null arguments allowed) and sets the variable
// to null; a null tree is allowed.
void FreeExpTokenTree(TExpToken*& tree);

// The node's value becomes a String (the text and its terminator, DataSize length + 1) or a
// Boolean (DataSize 2, 0 or 1); IsNull is cleared.
void SetStringValue(TExpToken& token, std::string_view text);
void SetBooleanValue(TExpToken& token, bool value);

// Owner of a whole tree, freed by FreeExpTokenTree.
struct TExpTokenTreeDeleter {
  void operator()(TExpToken* tree) const { FreeExpTokenTree(tree); }
};
using TExpTokenTreePtr = std::unique_ptr<TExpToken, TExpTokenTreeDeleter>;

// A new constant node with that literal, standing at the position of the node it is made for
// (Line, Column, SourceObject); no value yet.
TExpTokenTreePtr NewConstantToken(const TExpToken& at, std::string_view literal);

}  // namespace arca
