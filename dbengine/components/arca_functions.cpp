/*
 * Keeps a list of function declarations and turns it into the engine's definition table. The
 * editing calls pass through CheckEngineInactive, so a declaration can't change under a running
 * engine; a setter given the present value returns before that check. Name and result type are
 * read and written through Resolved, which looks the name up in the owning collection, while the
 * parameters stay with each function. BuildDefinitions walks the list by position, checks it and
 * converts types and text for the engine.
 */
#include "dbengine/components/arca_functions.h"

#include "dbengine/components/engine_field_decoding.h"
#include "dbengine/components/engine_instance.h"
#include "dbengine/storage/locale/locale_compare.h"
#include "platform/data/database_error.h"
#include "platform/rtl/ansi_text.h"

namespace arca {

using namespace platform;

// No engine instance counts as inactive, so declarations can be made before one exists.
void CheckEngineInactive() {
  const TArcaEngineInstance* instance = GetEngineInstance();
  if (instance != nullptr && instance->Active()) DatabaseError(kEngineActiveErrorText);
}

// --- Parameters ---

void TArcaFunctionParam::SetDataType(TFieldType Value) {
  if (Value == FDataType) return;
  CheckEngineInactive();
  FDataType = Value;
}

void TArcaFunctionParam::Assign(const TArcaFunctionParam& Source) {
  CheckEngineInactive();
  FDataType = Source.FDataType;
}

TArcaFunctionParam& TArcaFunctionParams::CreateFunctionParam(TFieldType DataType) {
  CheckEngineInactive();
  FItems.push_back(std::make_unique<TArcaFunctionParam>(DataType));
  // The items are held by pointer, so this reference stays valid while the list grows; Clear or
  // Assign ends it.
  return *FItems.back();
}

bool TArcaFunctionParams::IsEqual(const TArcaFunctionParams& Other) const {
  if (Count() != Other.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i).DataType() != Other.Items(i).DataType()) return false;
  return true;
}

void TArcaFunctionParams::Assign(const TArcaFunctionParams& Source) {
  // Without this test the clear below would destroy the source before it is read.
  if (&Source == this) return;
  CheckEngineInactive();
  FItems.clear();
  for (int32_t i = 0; i < Source.Count(); ++i)
    FItems.push_back(std::make_unique<TArcaFunctionParam>(Source.Items(i).DataType()));
}

// --- Functions ---

TArcaFunction::TArcaFunction(TArcaFunctions& Collection, std::string_view Name,
                             TFieldType ResultType)
    : FCollection(&Collection), FName(Name), FResultType(ResultType) {}

// With "Calc" and "CALC" in the list, the second resolves to the first. An empty name skips the
// lookup, so unnamed functions stay separate. A function that is not in the list yet falls back to
// itself when no listed one matches.
TArcaFunction& TArcaFunction::Resolved() {
  TArcaFunction* first = FName.empty() ? nullptr : FCollection->FindFunction(FName);
  return first != nullptr ? *first : *this;
}

const TArcaFunction& TArcaFunction::Resolved() const {
  const TArcaFunction* first = FName.empty() ? nullptr : FCollection->FindFunction(FName);
  return first != nullptr ? *first : *this;
}

const std::string& TArcaFunction::Name() const {
  return Resolved().FName;
}

void TArcaFunction::SetName(std::string_view Value) {
  TArcaFunction& first = Resolved();
  if (Value == first.FName) return;
  CheckEngineInactive();
  // Both the first holder and this item take the name, so this item doesn't stay behind under the
  // old one.
  first.FName = Value;
  FName = Value;
}

TFieldType TArcaFunction::ResultType() const {
  return Resolved().FResultType;
}

void TArcaFunction::SetResultType(TFieldType Value) {
  TArcaFunction& first = Resolved();
  if (Value == first.FResultType) return;
  CheckEngineInactive();
  // When this item is not the first of its name, its own FResultType stays as it was; ResultType
  // reads through Resolved and so still gives the new type.
  first.FResultType = Value;
}

void TArcaFunction::SetParams(const TArcaFunctionParams& Value) {
  CheckEngineInactive();
  FParams.Assign(Value);
}

void TArcaFunction::Assign(const TArcaFunction& Source) {
  if (&Source == this) return;
  CheckEngineInactive();
  // The getters are used on purpose: a later duplicate hands over the shared type and name, not
  // its own stored ones.
  FResultType = Source.ResultType();
  FName = Source.Name();
  FParams.Assign(Source.FParams);
}

TArcaFunction& TArcaFunctions::CreateFunction(TFieldType ResultType,
                                              std::string_view FunctionName) {
  CheckEngineInactive();
  FItems.push_back(std::make_unique<TArcaFunction>(*this, FunctionName, ResultType));
  return *FItems.back();
}

void TArcaFunctions::Clear() {
  CheckEngineInactive();
  FItems.clear();
}

TArcaFunction* TArcaFunctions::FindFunction(std::string_view Name) const {
  // Both sides are compared in ANSI, the form in which BuildDefinitions passes names to the
  // engine.
  const std::string name = Utf8ToAnsi(std::string(Name));
  for (const auto& function : FItems)
    if (CompareTextInsensitive(Utf8ToAnsi(function->FName), name) == 0) return function.get();
  return nullptr;
}

TArcaFunction& TArcaFunctions::FunctionByName(std::string_view Name) const {
  TArcaFunction* function = FindFunction(Name);
  if (function == nullptr) {
    const std::string message = "Function '" + std::string(Name) + "' not found";
    DatabaseError(FOwnerName.empty() ? message : FOwnerName + ": " + message);
  }
  // Reached with a null pointer if DatabaseError returned, so this relies on it raising.
  return *function;
}

// Names must match in case here, unlike in FindFunction, and parameters are not compared.
bool TArcaFunctions::IsEqual(const TArcaFunctions& Other) const {
  if (Count() != Other.Count()) return false;
  for (int32_t i = 0; i < Count(); ++i)
    if (Items(i).Name() != Other.Items(i).Name() ||
        Items(i).ResultType() != Other.Items(i).ResultType())
      return false;
  return true;
}

void TArcaFunctions::Assign(const TArcaFunctions& Source) {
  if (&Source == this) return;
  CheckEngineInactive();
  FItems.clear();
  for (const auto& function : Source.FItems) {
    // The stored fields are copied, duplicates included, and the copy is bound to this collection,
    // so it resolves its name here and not in Source.
    auto copy = std::make_unique<TArcaFunction>(*this, function->FName, function->FResultType);
    copy->FParams.Assign(function->FParams);
    FItems.push_back(std::move(copy));
  }
}

uint16_t TArcaFunctions::BuildDefinitions(TFunctionDefinitionTable& Definitions) const {
  // Guards the indexing of Definitions in the loop below.
  if (FItems.size() > Definitions.size())
    DatabaseError("More than " + std::to_string(Definitions.size()) + " custom functions");
  for (size_t i = 0; i < FItems.size(); ++i) {
    const TArcaFunction& function = *FItems[i];
    const std::string name = function.Name();
    auto definition = std::make_unique<TFunctionDefinition>();
    definition->SetFunctionName(Utf8ToAnsi(name));
    const auto [resultType, resultSubType] = EngineDataType(function.ResultType());
    // An engine type of 0 means that the declared type has no counterpart in the engine.
    if (resultType == 0) DatabaseError("No function result type for function '" + name + "'");
    definition->ResultType = resultType;
    definition->ResultSubType = resultSubType;
    const TArcaFunctionParams& params = function.Params();
    // Must come before the count is narrowed to uint8_t and before the writes to ParamDefinitions.
    if (params.Count() > kMaxFunctionParams)
      DatabaseError("More than " + std::to_string(kMaxFunctionParams) +
                    " parameters for function '" + name + "'");
    definition->ParamCount = static_cast<uint8_t>(params.Count());
    for (int32_t p = 0; p < params.Count(); ++p) {
      const auto [dataType, subType] = EngineDataType(params.Items(p).DataType());
      if (dataType == 0)
        DatabaseError("Function parameter data type missing for function '" + name + "'");
      definition->ParamDefinitions[p] = {dataType, subType};
    }
    // A slot is replaced only once its definition is complete. If the function at index 2 raises,
    // slots 0 and 1 already hold the new definitions.
    Definitions[i] = std::move(definition);
  }
  return static_cast<uint16_t>(FItems.size());
}

}  // namespace arca
