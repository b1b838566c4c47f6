// CallCustomFunction: a custom-function node's arguments handed to the engine's function hook as
// a parameter record, and the hook's result taken into the node.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dbengine/expr/evaluation_links.h"
#include "dbengine/expr/evaluator_internal.h"
#include "dbengine/expr/evaluator_values.h"
#include "dbengine/storage/engine/data_engine.h"
#include "dbengine/storage/engine/engine_hooks.h"
#include "dbengine/storage/engine/engine_link.h"
#include "dbengine/storage/util/memory_buffers.h"
#include "dbengine/storage/values/data_types.h"
#include "dbengine/storage/values/field_definition.h"

namespace arca {

namespace {

constexpr size_t kMaxParamDefinitions = 1024;
constexpr size_t kMaxParamNameLength = 60;

// "Param_" and the number, or for a field the source name, the field name and the number joined
// by "_".
std::string ParamName(const TExpToken& function, const TExpToken& argument, size_t number) {
  std::string name;
  if (argument.TokenType == etFIELD) {
    name = function.DataSource != nullptr ? std::string(function.DataSource->TableName())
                                          : argument.SourceAlias;
    name += "_" + argument.FieldName + "_" + std::to_string(number);
  } else {
    name = "Param_" + std::to_string(number);
  }
  if (name.size() > kMaxParamNameLength) name.resize(kMaxParamNameLength);
  return name;
}

// The null flag of one parameter's value in the record: set for a value, except for a String
// whose text is empty once its trailing blanks are removed (FixedChar texts keep them).
void StoreParamValue(const TExpToken& argument, char* flag) {
  char* value = flag + 1;
  argument.CopyParamValue(value);
  if (argument.IsNull) return;
  if (argument.GetParamDataType() == dtString) {
    const size_t size = static_cast<size_t>(std::max(argument.GetParamDataSize(), 0));
    size_t length = strnlen(value, size);
    if (argument.SubType != stFixedChar) {
      while (length > 0 && value[length - 1] == ' ') value[--length] = '\0';
    }
    *flag = length > 0 ? 1 : 0;
    return;
  }
  *flag = 1;
}

}  // namespace

void CallCustomFunction(TExpToken* token, const void* recordBuffer, void* callbackOwner,
                        int32_t localeID, pEvaluateFieldCallback fieldCallback) {
  TDataEngine& engine = *GetDataEngine();
  if (token->FunctionDefinition == nullptr)
    token->FunctionDefinition = engine.GetFunctionDefinitionByName(token->TokenLiteral);
  const TFunctionDefinition* definition = token->FunctionDefinition;
  if (definition == nullptr) return SetNullResult(*token);
  const TEvaluation evaluation{recordBuffer, callbackOwner, localeID, fieldCallback};
  const size_t count = std::min<size_t>(definition->ParamCount, token->ArgumentExpTokens.size());
  std::vector<TExpToken*> arguments;
  for (size_t i = 0; i < count; ++i) {
    TExpToken* argument = EvaluatedArgument(*token, i, evaluation);
    if (argument == nullptr) return SetNullResult(*token);
    arguments.push_back(argument);
  }

  // One null-flag byte and the value per parameter.
  std::vector<std::unique_ptr<TFieldDefinition>> fields;
  std::array<TFieldDefinition*, kMaxParamDefinitions> definitions{};
  size_t recordSize = 0;
  for (size_t i = 0; i < count; ++i) {
    const TExpToken& argument = *arguments[i];
    auto field = std::make_unique<TFieldDefinition>();
    field->FieldNum = static_cast<int16_t>(i + 1);
    field->FieldName = ParamName(*token, argument, i + 1);
    field->DataType = argument.GetParamDataType();
    field->SubType = argument.GetParamSubType();
    field->DataSize = static_cast<uint16_t>(std::max(argument.GetParamDataSize(), 0));
    field->DataDecimals = argument.DataDecimals;
    field->Offset = static_cast<uint16_t>(recordSize);
    recordSize += 1 + static_cast<size_t>(std::max(argument.GetParamDataSize(), 0));
    definitions[i] = field.get();
    fields.push_back(std::move(field));
  }
  std::vector<char> record(recordSize + 1, '\0');
  for (size_t i = 0; i < count; ++i) StoreParamValue(*arguments[i], &record[fields[i]->Offset]);

  std::string name = token->TokenLiteral;
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  int32_t resultSize = 0;
  void* resultBuffer = nullptr;
  try {
    engine.CustomFunction(name, static_cast<uint16_t>(count), definitions.data(), record.data(),
                          token->DataType, token->SubType, resultSize, resultBuffer);
  } catch (...) {
    // A failing function gives NULL; the evaluation goes on.
    FreeMemAndNil(resultBuffer);
    return SetNullResult(*token);
  }
  if (resultBuffer == nullptr) return SetNullResult(*token);
  token->SetDataSize(resultSize);
  std::memcpy(token->Value(), resultBuffer, static_cast<size_t>(resultSize));
  token->IsNull = false;
  FreeMemAndNil(resultBuffer);
  NormalizeBooleanResult(*token);
}

}  // namespace arca
