/*
 * Stores the description inside the value; the handler pointer is not owned.
 */
#include "DBXParameter.h"

#include <utility>

namespace ds {

TDBXParameter::TDBXParameter(TDBXValueType valueType, TDBXClientCommand* connectionHandler)
    : FValue(std::move(valueType)), FConnectionHandler(connectionHandler) {}

}  // namespace ds
