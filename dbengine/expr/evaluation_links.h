// What the evaluator asks of the SQL engine and of the tables behind an expression, through two
// narrow interfaces so that the expression engine needs nothing of the layers above it.
//
// A field or table-function node's DataSource is the TSourceTableLink of the table it reads: the
// SQL engine's source table, or a filter's own cursor. The holder of an IN sub-query (argument 1
// of an IN (SELECT ...) node) has as its SourceObject the sub-query's TSubSelectLink, converted to
// void* by the statement hooks that made it (TStatementParseHooks::NewSubQuery).
#pragma once

#include <cstdint>
#include <string_view>

namespace arca {

class TExpToken;

class TSourceTableLink {
 public:
  virtual ~TSourceTableLink() = default;
  // The table name used in custom-function parameter names.
  virtual std::string_view TableName() const = 0;
  // Full-text search of the field's current value (the field node, evaluated) for the words of
  // searchText, as the table's full-text settings split them: whether every search word occurs,
  // and how often the search words occur.
  virtual bool TextSearch(const TExpToken& field, const char* searchText) = 0;
  virtual int32_t TextOccurs(const TExpToken& field, const char* searchText) = 0;
  // The table's last auto-increment value.
  virtual int32_t GetLastAutoIncID() = 0;
};

class TSubSelectLink {
 public:
  virtual ~TSubSelectLink() = default;
  // Restricts the sub-query's result to the rows whose single column equals value.
  virtual void BuildSubSelectFilter(const TExpToken& value) = 0;
  // The rows of the restricted result.
  virtual int32_t GetRecordCount() = 0;
};

}  // namespace arca
