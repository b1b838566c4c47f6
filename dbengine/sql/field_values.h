// Field values of record buffers as the evaluator reads them into field nodes.
#pragma once

#include <cstdint>
#include <span>

#include "dbengine/cursor/data_cursor.h"
#include "dbengine/expr/exp_token.h"

namespace arca {

// Loads stored field FieldNum (the table's field, whatever fields a mapping presents) of a record
// buffer of Cursor into Token and sets its NULL flag: a string with its terminating zero, a BLOB
// read whole (a MEMO with a terminating zero counted in its size; a NULL MEMO is the empty text),
// any other type as stored.
void LoadFieldToken(TDataCursor& Cursor, uint16_t FieldNum, std::span<const uint8_t> Record,
                    TExpToken& Token);

// The node becomes NULL: an empty text for strings and MEMOs, zero bytes otherwise.
void SetTokenNull(TExpToken& Token);

}  // namespace arca
