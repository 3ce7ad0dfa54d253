#pragma once
// The driver's side of a command, reached through a parameter's ConnectionHandler.
#include <memory>

namespace ds {

class TJSONUnMarshal;
class TDBXCommand;

class TDBXClientCommand {
 public:
  explicit TDBXClientCommand(TDBXCommand& command) : FCommand(command) {}
  TDBXClientCommand(const TDBXClientCommand&) = delete;
  TDBXClientCommand& operator=(const TDBXClientCommand&) = delete;

  /// A new unmarshaller that knows the registered transfer classes; the caller owns it.
  std::unique_ptr<TJSONUnMarshal> GetJSONUnMarshaler() const;
  /// The command this driver command serves.
  TDBXCommand& Command() const { return FCommand; }

 private:
  TDBXCommand& FCommand;
};

}  // namespace ds
