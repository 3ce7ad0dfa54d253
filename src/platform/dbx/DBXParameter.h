#pragma once
// One parameter of a command: its description and its value.
#include "platform/dbx/DBXValueType.h"
#include "platform/dbx/DBXReader.h"
#include "platform/dbx/DBXWritableValue.h"

namespace ds {

class TDBXClientCommand;

class TDBXParameter {
 public:
  /// A parameter described by valueType, with a null value of that type.
  TDBXParameter(TDBXValueType valueType, TDBXClientCommand* connectionHandler);
  TDBXParameter(const TDBXParameter&) = delete;
  TDBXParameter& operator=(const TDBXParameter&) = delete;

  /// Name, type, direction and ordinal.
  const TDBXValueType& ValueType() const { return FValue.ValueType(); }
  /// The parameter's value object.
  TDBXWritableValue& Value() { return FValue; }
  const TDBXWritableValue& Value() const { return FValue; }
  /// The driver's command object that owns this parameter.
  TDBXClientCommand* ConnectionHandler() const { return FConnectionHandler; }

 private:
  TDBXWritableValue FValue;
  TDBXClientCommand* FConnectionHandler;
};

}  // namespace ds
