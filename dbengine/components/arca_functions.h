// TArcaFunctions: the custom functions declared on the engine component, which filter expressions
// and SQL call by name and the engine component's OnCustomFunction computes. Each function has a
// name, a result type and the types of its parameters; the engine receives them as its function
// definitions when it is activated.
//
// Functions of one name share the first one's name and result type. Every change of a declaration
// while the engine is active raises platform::EDatabaseError "Cannot perform this operation when
// the engine is active".
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dbengine/storage/engine/engine_hooks.h"
#include "platform/data/db_types.h"

namespace arca {

using platform::TFieldType;

class TArcaFunctionParam {
 public:
  explicit TArcaFunctionParam(TFieldType DataType = platform::ftUnknown) : FDataType(DataType) {}

  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value);
  void Assign(const TArcaFunctionParam& Source);

 private:
  TFieldType FDataType;
};

class TArcaFunctionParams {
 public:
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TArcaFunctionParam& Items(int32_t Index) const { return *FItems.at(size_t(Index)); }
  TArcaFunctionParam& CreateFunctionParam(TFieldType DataType);
  // Same count and the same DataType position by position.
  bool IsEqual(const TArcaFunctionParams& Other) const;
  void Assign(const TArcaFunctionParams& Source);

 private:
  std::vector<std::unique_ptr<TArcaFunctionParam>> FItems;
};

class TArcaFunctions;

class TArcaFunction {
 public:
  TArcaFunction(TArcaFunctions& Collection, std::string_view Name, TFieldType ResultType);

  // Of the first function of the name.
  const std::string& Name() const;
  void SetName(std::string_view Value);
  TFieldType ResultType() const;
  void SetResultType(TFieldType Value);
  TArcaFunctionParams& Params() { return FParams; }
  const TArcaFunctionParams& Params() const { return FParams; }
  void SetParams(const TArcaFunctionParams& Value);
  // Result type, name and parameter declarations.
  void Assign(const TArcaFunction& Source);

 private:
  friend class TArcaFunctions;
  TArcaFunction& Resolved();
  const TArcaFunction& Resolved() const;

  TArcaFunctions* FCollection;
  std::string FName;
  TFieldType FResultType;
  TArcaFunctionParams FParams;
};

class TArcaFunctions {
 public:
  // OwnerName: the component named in errors.
  explicit TArcaFunctions(std::string_view OwnerName = {}) : FOwnerName(OwnerName) {}
  TArcaFunctions(const TArcaFunctions&) = delete;
  TArcaFunctions& operator=(const TArcaFunctions&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  TArcaFunction& Items(int32_t Index) const { return *FItems.at(size_t(Index)); }
  TArcaFunction& CreateFunction(TFieldType ResultType, std::string_view FunctionName);
  void Clear();
  // The first function whose name matches ignoring case, or null.
  TArcaFunction* FindFunction(std::string_view Name) const;
  // FindFunction; raises platform::EDatabaseError "Function '%s' not found" for none.
  TArcaFunction& FunctionByName(std::string_view Name) const;
  // Same count and, position by position, the same Name and ResultType.
  bool IsEqual(const TArcaFunctions& Other) const;
  void Assign(const TArcaFunctions& Source);

  // Fills the first Count() slots with the engine's definitions and returns the count. Raises
  // "No function result type for function '%s'" or "Function parameter data type missing for
  // function '%s'" for a type the engine has none for, and refuses more than 1024 functions or
  // more than 64 parameters of one function.
  uint16_t BuildDefinitions(TFunctionDefinitionTable& Definitions) const;

 private:
  std::string FOwnerName;
  std::vector<std::unique_ptr<TArcaFunction>> FItems;
};

// Raises kEngineActiveErrorText while the engine is active.
void CheckEngineInactive();

}  // namespace arca
