// Field values converted in place between data types (ALTER TABLE, IMPORT and EXPORT, CAST,
// query results), date-time literals read into their stored forms, and the check that a default,
// minimum or maximum text suits a data type. None of these raises: failures give false.
#pragma once

#include <cstdint>
#include <string_view>

namespace arca {

// Whether a default, minimum or maximum text of a field definition suits the type. Empty texts,
// and any text for dtString, dtBytes, dtVarBytes and unknown codes, are valid; dtBlob takes only
// the empty text; dtDate, dtTime and dtTimeStamp take the engine text forms and CURRENT_DATE,
// CURRENT_TIME (and for timestamps CURRENT_TIMESTAMP and either of the others) in any case; the
// number and boolean types take what their Is...Str check accepts.
bool IsValidDataTypeValue(std::string_view text, uint8_t dataType);

// For dtDate, dtTime and dtTimeStamp: replaces the NUL-terminated engine text in buffer (at least
// 8 bytes) by the stored value (AnsiStrToDate, AnsiStrToTime, AnsiStrToDateTime). A text that
// does not convert stores the value of date-time 0 (day 693594, 0 ms, 693594 x 86400000) and
// gives false. Other types leave the buffer alone and give true.
bool TextToDateTimeValue(char* buffer, uint8_t dataType);

// Converts the source value in buffer into the target type's stored value, in place; the buffer
// holds at least max(sourceSize, targetSize) bytes. True when the value converts. A value that
// does not convert (a text that does not parse, a number outside the target's range, NaN or an
// infinity, a pair of types without a conversion) leaves targetSize zero bytes and gives false.
//  - the same type: unchanged, except that a shorter dtString is cut to targetSize - 1 characters;
//  - dtBytes and dtVarBytes sources keep their bytes for every target but dtBlob (a string target
//    is cut and terminated within targetSize);
//  - any source into dtBytes or dtVarBytes: its first min(sourceSize, targetSize) bytes;
//  - dtBlob is neither a source nor a target;
//  - texts read and write the engine text forms (value_text.h); dtBCD reads and writes the
//    currency text with the locale decimal separator, written with the source decimals;
//  - numbers convert by value: floats and decimals truncate toward zero into integers, floats
//    round to 4 decimals into dtBCD, any non-zero number is the boolean 0xFFFF;
//  - dates become timestamps at midnight, times timestamps of today; timestamps give their date
//    or time part.
// A text written into a dtString target is cut to targetSize - 1 characters.
bool ConvertFieldValue(uint8_t sourceType, uint16_t sourceSize, uint8_t sourceDecimals,
                       uint8_t targetType, uint16_t targetSize, uint8_t targetDecimals,
                       void* buffer);

}  // namespace arca
