/*
 * Builds a new unmarshaller on each call, so callers never share one.
 */
#include "DBXClientCommand.h"

#include "platform/json/JSONUnMarshal.h"

namespace ds {

std::unique_ptr<TJSONUnMarshal> TDBXClientCommand::GetJSONUnMarshaler() const {
  return std::make_unique<TJSONUnMarshal>();
}

}  // namespace ds
