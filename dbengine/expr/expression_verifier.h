// TExpressionVerifier: the type checker of the expression language. It runs once over a freshly
// parsed tree before evaluation: binds field nodes through the owner's callback, sets every
// node's parent link, checks the types of operands and arguments, converts date and time texts
// met by date and time values, sets the result type, subtype, size and decimals of every
// operator and function node, and on request rewrites a bare Boolean or integer condition X as
// X = TRUE. The first violation raises EArcaEngineError with ErrorCode, ErrorDBName,
// ErrorTableName, a message ending in " in " + ErrorContext and the offending node's position;
// the tree may then be partly verified, and its owner discards it.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "dbengine/expr/data_type_sets.h"
#include "dbengine/expr/exp_token.h"
#include "dbengine/storage/errors/engine_error_codes.h"

namespace arca {

// Binds a field node: true when the field exists, after setting its FieldNumber, DataType,
// SubType, DataSize and DataDecimals.
using pVerifyFieldCallback = bool (*)(void* ClientData, TExpToken* FieldToken);

// What an SQL query adds to verification: the source table that LASTAUTOINC and IDENT_CURRENT
// read, created for the named table, attached as the node's DataSource and added to the query's
// extra tables.
class TVerifierQueryHooks {
 public:
  virtual ~TVerifierQueryHooks() = default;
  virtual void AddIdentitySourceTable(TExpToken& token, std::string_view tableName) = 0;
};

// A set of node kinds, for the messages that name what was expected.
struct TExpTokenTypeSet {
  uint16_t Bits = 0;
  constexpr TExpTokenTypeSet(std::initializer_list<TExpTokenType> kinds) {
    for (const TExpTokenType k : kinds) Bits |= static_cast<uint16_t>(1u << k);
  }
  constexpr bool Contains(TExpTokenType kind) const { return (Bits >> kind) & 1; }
};

class TExpressionVerifier {
 public:
  // owner: the cursor or query (not owned); query: the SQL query's hooks, null for filters.
  explicit TExpressionVerifier(void* owner, TVerifierQueryHooks* query = nullptr);

  TEngineErrorCode ErrorCode = 0;
  std::string ErrorDBName;
  std::string ErrorTableName;
  std::string ErrorContext;

  void* Owner() const { return FOwner; }
  // A null callback leaves field nodes unbound.
  void SetFieldCallback(void* clientData, pVerifyFieldCallback callback);

  // Verifies the tree from its root (no parent). transformBooleans rewrites bare Boolean and
  // integer conditions; allowUnknownTypes lets untyped operands (NULL, parameters) pass.
  void VerifyExpression(TExpToken* expression, bool transformBooleans, bool allowUnknownTypes);

  // --- Checks (each raises ExpectedTypesError on the token unless it passes) ---
  // Passes for an untyped token when unknown types are allowed, or for an accepted pair.
  void CheckTypes(const TExpToken& token, const TDataTypeSet& types) const;
  void CheckStringTypes(const TExpToken& token) const;  // String (none, FixedChar, GUID), Memo
  void CheckBlobTypes(const TExpToken& token) const;
  void CheckStringNumericDateTimeTypes(const TExpToken& token) const;
  void CheckBooleanTypes(const TExpToken& token) const;  // Boolean and the integer types
  void CheckNumericTypes(const TExpToken& token) const;
  void CheckNumericDateTimeTypes(const TExpToken& token) const;
  void CheckIntegerTypes(const TExpToken& token) const;
  void CheckDateTimeTypes(const TExpToken& token) const;
  // The operand rules of the operators, of declared or branch arguments and of CAST.
  void CheckUnaryTypes(const TExpToken& token) const;
  void CheckBinaryTypes(TExpOperator op, const TExpToken& left, const TExpToken& right) const;
  void CheckArgumentTypes(uint8_t firstType, uint8_t firstSubType, const TExpToken& second) const;
  void CheckCastTypes(const TExpToken& source, const TExpToken& target) const;
  // The node must be a field, a constant, or either (ExpectedTokenTypesError otherwise).
  void CheckFieldTokenType(const TExpToken& token) const;
  void CheckConstantTokenType(const TExpToken& token) const;
  void CheckFieldConstantTokenType(const TExpToken& token) const;

  // A String constant met by a Date, Time or Timestamp takes that type, its text converted by
  // the engine's text forms; a NULL text constant takes the type alone.
  void VerifyDateTimeLiteral(const TExpToken& left, TExpToken& right) const;
  // Size and decimals of a CAST or column-definition node from its type and its length,
  // precision and scale arguments.
  void VerifyDataTypeToken(TExpToken& token);

  // --- Errors (none returns) ---
  [[noreturn]] void ExpectedTypesError(const TExpToken& token, const TDataTypeSet& types) const;
  [[noreturn]] void ExpectedTokenTypesError(const TExpToken& token, TExpTokenTypeSet kinds) const;
  [[noreturn]] void ExpectedExpressionError(const TExpToken& token,
                                            std::string_view expected) const;
  [[noreturn]] void GeneralError(int32_t line, int32_t column, std::string_view message) const;
  // At the position of ErrorPositionToken(token).
  [[noreturn]] void GeneralError(const TExpToken& token, std::string_view message) const;

 private:
  void VerifyExpToken(TExpToken* token, TExpToken* parent);
  void VerifyOperatorChain(TExpToken* token, TExpToken* parent);
  void FinishBinary(TExpToken& token);
  void VerifyUnary(TExpToken& token);
  void VerifyExtBinary(TExpToken& token);
  void VerifyField(TExpToken& token);
  void VerifyFunction(TExpToken& token);
  void VerifyArguments(TExpToken& token);
  void VerifyAggregate(TExpToken& token);
  void VerifyTextFunction(TExpToken& token);
  void VerifyNumericFunction(TExpToken& token);
  void VerifyBranchFunction(TExpToken& token);
  void VerifyExtract(TExpToken& token);
  void VerifyIdentityFunction(TExpToken& token);
  void VerifyCustomFunction(TExpToken& token);
  void SetBranchResultType(TExpToken& token, std::string_view name, size_t first);
  void TransformBooleanToken(TExpToken& token);
  const TExpToken& Argument(const TExpToken& token, size_t index) const;
  TExpToken& Argument(TExpToken& token, size_t index);
  [[noreturn]] void RaiseVerifyError(const std::string& message, int32_t line,
                                     int32_t column) const;

  void* FOwner;
  TVerifierQueryHooks* FQuery;
  void* FFieldClientData = nullptr;
  pVerifyFieldCallback FFieldCallback = nullptr;
  bool FTransformBooleans = false;
  bool FAllowUnknownTypes = false;
};

}  // namespace arca
