/*
 * Lets a logged-in user replace their own password verifier. ChangePassword first requires a
 * recent login, then has ReadVerifier check and decode the four inputs, and only then hands the
 * result to the user directory with an audit entry. A failed check raises an exception before the
 * directory is touched.
 */
#include "server/classes/UserMethods.h"

#include "platform/sys/Exceptions.h"
#include "platform/wire/WireErrors.h"
#include "platform/wire/WireLimits.h"

namespace ds::server {

using wire::TDataType;
using wire::TParamDirection;

namespace {

// Decodes base64 and holds the decoded length to least..most, both included. The error names the
// field and the expected size but does not repeat the text given.
std::string Decoded(const std::string& text, const char* what, size_t least, size_t most) {
  const std::optional<std::string> bytes = wire::Base64Decode(text);
  if (!bytes || bytes->size() < least || bytes->size() > most)
    throw EConvertError(std::string("The ") + what + " of the new verifier is not base64 of " + std::to_string(least) +
                        (least == most ? "" : " to " + std::to_string(most)) + " bytes");
  return *bytes;
}

// Turns a null input into an empty text, which then meets the length check in Decoded like other
// unusable input.
std::string Text(const wire::TWireValue& value) { return value.IsNull() ? std::string() : value.AsString(); }

}  // namespace

TScramVerifier TDSUserMethods::ReadVerifier(const std::string& salt, int32_t iterations, const std::string& storedKey,
                                            const std::string& serverKey) {
  if (iterations < wire::kMinScramIterations || iterations > wire::kMaxScramIterations)
    throw EConvertError("The new verifier's iteration count must be from " + std::to_string(wire::kMinScramIterations) +
                        " to " + std::to_string(wire::kMaxScramIterations));
  TScramVerifier verifier;
  // The salt may be 16 to 64 bytes long after decoding, while each key must have exactly 32.
  verifier.Salt = Decoded(salt, "salt", 16, 64);
  verifier.Iterations = iterations;
  verifier.StoredKey = Decoded(storedKey, "StoredKey", 32, 32);
  verifier.ServerKey = Decoded(serverKey, "ServerKey", 32, 32);
  return verifier;
}

void TDSUserMethods::ChangePassword(TMethodContext& context) {
  // A session left open must not let someone else set a new password: the old one has to
  // have been proved just now, by this session's login.
  if (std::chrono::steady_clock::now() - context.Caller().LoggedInAt > kFreshLogin)
    throw wire::EDSAccessDenied("The password can be changed only right after logging in with the old one; log in "
                                "again and change it at once");
  // A null iteration count becomes 0 and is left to ReadVerifier's range check.
  const TScramVerifier verifier = ReadVerifier(Text(context.Input(0)), context.Input(1).IsNull() ? 0 : context.Input(1).AsInt32(),
                                               Text(context.Input(2)), Text(context.Input(3)));
  // The name comes from the session and not from an input, so a caller can change no account but
  // their own.
  FUsers->ChangeVerifier(context.UserName(), verifier, context.Audit("passwd"));
}

void TDSUserMethods::Register(TMethodRegistry& registry, std::shared_ptr<TDSUserMethods> methods) {
  // The order is part of the contract: ChangePassword reads these parameters by position, 0 to 3.
  registry.Register("TDSUserMethods", "ChangePassword",
                    {{"Salt", TDataType::WideString, TParamDirection::In},
                     {"Iterations", TDataType::Int32, TParamDirection::In},
                     {"StoredKey", TDataType::WideString, TParamDirection::In},
                     {"ServerKey", TDataType::WideString, TParamDirection::In}},
                    [methods](TMethodContext& c) { methods->ChangePassword(c); });
}

}  // namespace ds::server
