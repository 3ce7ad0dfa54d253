/*
 * Holds the parameter values of one method call and gives the method checked access to them by
 * ordinal. Inputs are read from FValues, and outputs overwrite the same slots after a check of
 * direction and type. Rows for reader outputs lie apart in FRowSources until TakeRowSource moves
 * them out, and callback objects are made on first use. Misuse by the method is reported by an
 * exception that names the problem.
 */
#include "server/core/MethodContext.h"

#include <stdexcept>

#include "server/core/MethodRegistry.h"

namespace ds::server {
namespace {

using wire::TDataType;
using wire::TParamDirection;
using wire::TWireValue;

// A callback parameter bound to its ordinal.
class TBoundCallback : public TServerCallback {
 public:
  // Holds the channel by reference, so the channel must outlive this object.
  TBoundCallback(ICallbackChannel& channel, int ordinal) : FChannel(channel), FOrdinal(ordinal) {}
  TJSONValuePtr Invoke(const TJSONValue& arg, wire::TCallbackKind kind) override {
    return FChannel.Call(FOrdinal, arg, kind);
  }

 private:
  ICallbackChannel& FChannel;
  int FOrdinal;
};

}  // namespace

// Needs one value per parameter of the method, in the same order: output ordinals are checked
// against FMethod.Params but then index FValues.
TMethodContext::TMethodContext(const TMethodInfo& method, std::vector<TWireValue> values,
                               std::string userName, TObjectBag& shared, TObjectBag& session)
    : FMethod(method),
      FValues(std::move(values)),
      FUserName(std::move(userName)),
      FShared(shared),
      FSession(session) {}

// Checks the range only, not the direction, so an output's current value can be read too.
const TWireValue& TMethodContext::Input(int ordinal) const {
  if (ordinal < 0 || ordinal >= static_cast<int>(FValues.size()))
    throw EInvalidOperation("No parameter at ordinal " + std::to_string(ordinal) + " of " + FMethod.Text());
  return FValues[static_cast<size_t>(ordinal)];
}

int TMethodContext::CheckOutputOrdinal(int ordinal, TDataType type) const {
  if (ordinal < 0 || ordinal >= static_cast<int>(FMethod.Params.size()))
    throw EInvalidOperation("No parameter at ordinal " + std::to_string(ordinal) + " of " + FMethod.Text());
  const TParamInfo& p = FMethod.Params[static_cast<size_t>(ordinal)];
  if (!wire::IsOutput(p.Direction))
    throw EInvalidOperation("Parameter '" + p.Name + "' of " + FMethod.Text() + " is no output");
  // The type must match exactly; nothing is converted.
  if (p.Type != type)
    throw EInvalidOperation("Parameter '" + p.Name + "' of " + FMethod.Text() + " is of type " +
                            wire::DataTypeName(p.Type) + ", not " + wire::DataTypeName(type));
  return ordinal;
}

void TMethodContext::SetOutput(int ordinal, TWireValue value) {
  // The type is read here, before the value is moved from on the next line.
  const auto i = static_cast<size_t>(CheckOutputOrdinal(ordinal, value.Type()));
  FValues[i] = std::move(value);
  // The last setting wins: a plain value drops a row source set earlier for this ordinal.
  // FRowSources is empty until a first reader is set, hence the bound check.
  if (i < FRowSources.size()) FRowSources[i].reset();
}

void TMethodContext::SetResult(TWireValue value) {
  // A return value is recognised only as the last parameter, so its ordinal is the parameter count
  // minus one.
  if (FMethod.Params.empty() || FMethod.Params.back().Direction != TParamDirection::Return)
    throw EInvalidOperation(FMethod.Text() + " has no return value");
  SetOutput(static_cast<int>(FMethod.Params.size()) - 1, std::move(value));
}

void TMethodContext::SetReaderOutput(int ordinal, std::unique_ptr<IRowSource> rows) {
  const auto i = static_cast<size_t>(CheckOutputOrdinal(ordinal, TDataType::Reader));
  if (!rows) throw EInvalidOperation("A reader result needs a row source");
  // The value slot gets a typed null as a placeholder, replacing any earlier value, while the rows
  // travel in FRowSources.
  FValues[i] = TWireValue::Null(TDataType::Reader);
  if (FRowSources.empty()) FRowSources.resize(FValues.size());
  FRowSources[i] = std::move(rows);
}

void TMethodContext::SetReaderResult(std::unique_ptr<IRowSource> rows) {
  if (FMethod.Params.empty() || FMethod.Params.back().Direction != TParamDirection::Return)
    throw EInvalidOperation(FMethod.Text() + " has no return value");
  SetReaderOutput(static_cast<int>(FMethod.Params.size()) - 1, std::move(rows));
}

TServerCallback& TMethodContext::Callback(int ordinal) {
  const TWireValue& v = Input(ordinal);
  if (v.Type() != TDataType::Callback)
    throw EInvalidOperation("Parameter " + std::to_string(ordinal) + " of " + FMethod.Text() + " is no callback");
  // A null callback has the right type but nothing to call, so it needs its own check after the
  // type.
  if (v.IsNull()) throw EInvalidOperation("The client passed no callback");
  if (!FChannel) throw EInvalidOperation("Callbacks are not available in this call");
  // Sized once to the number of values, on the first request for a callback.
  if (FCallbacks.empty()) FCallbacks.resize(FValues.size());
  auto& slot = FCallbacks[static_cast<size_t>(ordinal)];
  // Later calls for the same ordinal return the same object. It lives on the heap, so the
  // reference handed out stays valid as long as its slot keeps it.
  if (!slot) slot = std::make_unique<TBoundCallback>(*FChannel, ordinal);
  return *slot;
}

std::unique_ptr<IRowSource> TMethodContext::TakeRowSource(int ordinal) {
  const auto i = static_cast<size_t>(ordinal);
  // A negative ordinal becomes a huge unsigned number in the cast, so this one comparison rejects
  // it as well.
  if (i >= FValues.size()) throw std::out_of_range("No row source at ordinal " + std::to_string(ordinal));
  // Moving the source out empties its slot, so a second call for the ordinal gives null, as does
  // an ordinal that never had rows.
  return i < FRowSources.size() ? std::move(FRowSources[i]) : nullptr;
}

}  // namespace ds::server
