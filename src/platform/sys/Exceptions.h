#pragma once
#include <stdexcept>
#include <string>
#include <utility>

namespace ds {

/// Root of every failure the system raises: an exception that carries a message.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  /// The message, as shown to the user.
  std::string Message() const { return what(); }
  /// The class name, sent across the wire so the peer can raise the same kind.
  virtual const char* ClassName() const { return "Exception"; }
};

#define DS_DECLARE_EXCEPTION(Name, Base)                              \
  class Name : public Base {                                          \
   public:                                                            \
    using Base::Base;                                                 \
    const char* ClassName() const override { return #Name; }          \
  }

/// The silent kind: the default error display shows nothing for it.
DS_DECLARE_EXCEPTION(EAbort, Exception);
/// A text that is not a number, a date or a value of the wanted kind.
DS_DECLARE_EXCEPTION(EConvertError, Exception);
/// An operation that is not allowed in the object's current state.
DS_DECLARE_EXCEPTION(EInvalidOperation, Exception);
/// A cast to a class the object is not of.
DS_DECLARE_EXCEPTION(EInvalidCast, Exception);
/// A call of an operation that the object's class does not implement.
DS_DECLARE_EXCEPTION(EAbstractError, Exception);
/// Failures of the JSON unmarshaller.
DS_DECLARE_EXCEPTION(EConversionError, Exception);
/// Failures of datasets, fields and connections.
DS_DECLARE_EXCEPTION(EDatabaseError, Exception);
/// A file that cannot be made, written, read or renamed; the message names it.
DS_DECLARE_EXCEPTION(EInOutError, Exception);
/// Failures of the DBX layer: connection, commands, values, readers.
DS_DECLARE_EXCEPTION(TDBXError, EDatabaseError);
/// A value read with a getter of another type.
DS_DECLARE_EXCEPTION(TDBXTypeAccessError, TDBXError);
/// A failure of the network transport (connect, read, write, time-out).
DS_DECLARE_EXCEPTION(EDSTransportError, TDBXError);
/// The data server cannot be reached (any failure of the link to it); the message names the
/// host and port, the same whatever broke. What broke is kept apart, for a log.
class EDSServerUnreachable : public EDSTransportError {
 public:
  explicit EDSServerUnreachable(const std::string& message, std::string cause = {})
      : EDSTransportError(message), FCause(std::move(cause)) {}
  const char* ClassName() const override { return "EDSServerUnreachable"; }
  /// The transport's own error behind the message (empty when none is known).
  const std::string& Cause() const { return FCause; }

 private:
  std::string FCause;
};
/// The server stayed silent longer than the reply time-out allows: it is there but does not
/// answer. The link is closed.
DS_DECLARE_EXCEPTION(EDSReplyTimeout, EDSTransportError);
/// TLS could not be set up: the server's certificate is not trusted or names another host,
/// the trusted certificates cannot be read, or the handshake failed (a server without TLS).
DS_DECLARE_EXCEPTION(EDSTlsError, EDSTransportError);
/// An exception raised on the server, re-raised here with its class name and message.
class EDSServerError : public TDBXError {
 public:
  EDSServerError(const std::string& serverClass, const std::string& message)
      : TDBXError(message), FServerClass(serverClass) {}
  const char* ClassName() const override { return "EDSServerError"; }
  /// The class name of the exception as the server raised it.
  const std::string& ServerClassName() const { return FServerClass; }

 private:
  std::string FServerClass;
};

}  // namespace ds
