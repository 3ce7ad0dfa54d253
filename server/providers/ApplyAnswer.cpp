/*
 * Turns the outcome of an apply into JSON, with one entry in Errors per refused change, in the
 * order of result.Refused. ErrorCount is copied from the result, not counted from that list.
 */
#include "server/providers/ApplyAnswer.h"

#include "platform/sys/AnsiCodePage.h"
#include "server/providers/WireCells.h"

namespace ds::server {
namespace {

// A current value as the client reads the row: ANSI text through the code page.
TJSONValuePtr CurrentToJSON(const TStoreValue& cell, TFieldKind kind) {
  // The client thus gets '?' for a character the code page lacks, the same form in which
  // ResolveAnsiOriginals expects originals to come back.
  if (kind == TFieldKind::AnsiString && std::holds_alternative<std::string>(cell))
    return std::make_unique<TJSONString>(AnsiRoundTrip(std::get<std::string>(cell)));
  return CellToJSON(cell, kind);
}

}  // namespace

TJSONValuePtr ApplyAnswer(const TApplyResult& result, const TTableDef& table) {
  auto answer = std::make_unique<TJSONObject>();
  answer->AddPair("ErrorCount", std::make_unique<TJSONNumber>(int64_t{result.ErrorCount}));
  answer->AddPair("RolledBack", result.RolledBack ? TJSONValuePtr(std::make_unique<TJSONTrue>())
                                                  : TJSONValuePtr(std::make_unique<TJSONFalse>()));
  auto errors = std::make_unique<TJSONArray>();
  for (const TRefusedChange& refused : result.Refused) {
    auto error = std::make_unique<TJSONObject>();
    error->AddPair("Index", std::make_unique<TJSONNumber>(static_cast<int64_t>(refused.Index)));
    error->AddPair("Message", refused.Message);
    // Context is always empty here, but the member is still present in each entry.
    error->AddPair("Context", std::string());
    if (refused.Current) {
      auto current = std::make_unique<TJSONObject>();
      // Cells are matched to names by position, so Current must hold a value for every field of
      // the table, in table order.
      for (size_t i = 0; i < table.Fields.size(); ++i)
        current->AddPair(std::string(table.Fields[i].Name), CurrentToJSON((*refused.Current)[i], table.Fields[i].Kind));
      error->AddPair("Current", std::move(current));
    } else {
      // With no current row the member is an explicit null, not left out.
      error->AddPair("Current", std::make_unique<TJSONNull>());
    }
    errors->Add(std::move(error));
  }
  answer->AddPair("Errors", std::move(errors));
  return answer;
}

}  // namespace ds::server
