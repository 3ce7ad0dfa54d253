#pragma once
// Turning command-line text into parameter values and values into JSON or CSV text.
#include <ostream>
#include <string>

#include "platform/dbx/DBXReader.h"
#include "platform/dbx/DBXWritableValue.h"

namespace ds::cli {

/// Sets an input parameter from its command-line text, converted to the declared type:
/// integers, doubles, true/false, text, a date ("YYYY-MM-DD[ HH:MM:SS]") or a day number,
/// JSON text, and for a reader a JSON array of row objects. Raises on text that does not
/// convert.
void SetArgument(TDBXWritableValue& value, const std::string& text);
/// The value as JSON text (ANSI text decoded, dates as "YYYY-MM-DDTHH:MM:SS.zzz"); a
/// reader is written as an array of row objects, read to its end.
void WriteValueJSON(std::ostream& out, TDBXWritableValue& value);
/// Every remaining row of a reader as a JSON array of row objects, one row per line.
void WriteReaderJSON(std::ostream& out, TDBXReader& reader);
/// Every remaining row of a reader as CSV with a header line (RFC 4180 quoting).
void WriteReaderCsv(std::ostream& out, TDBXReader& reader);

}  // namespace ds::cli
