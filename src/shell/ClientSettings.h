#pragma once
#include <QString>
#include <QStringList>
#include <string>

namespace ds {

/// The client's deployment settings: the login dialog's defaults and the connection's stored
/// authentication entries. They are read once at start from INI files, system-wide first,
/// then the user's own (a key set in a later file wins):
///
///   [Login]
///   DefaultHost=localhost
///   DefaultPassword=
///   [Connection]
///   DSAuthenticationUser=
///   DSAuthenticationPassword=
///   CommunicationProtocol=      (empty or tcp/ip: plain TCP; tls: TLS, never plain)
///   TLSCAFile=                  (tls: PEM certificates to trust; empty: the system's)
///   TLSServerName=              (tls: name the server's certificate must carry; empty: the host)
///   ReplyTimeout=               (seconds a call waits while the server sends nothing; empty: 30)
///
/// Nothing is ever written back to the files, and no value is logged.
struct TClientSettings {
  std::string DefaultHost = "localhost";
  std::string DefaultPassword;
  std::string StoredAuthUser;
  std::string StoredAuthPassword;
  std::string CommunicationProtocol;
  std::string TlsCAFile;
  std::string TlsServerName;
  std::string ReplyTimeout;

  /// Reads the files in order; a file that does not exist is skipped. A file that cannot be
  /// read or parsed is named on standard error and skipped, so the client still starts.
  static TClientSettings ReadFiles(const QStringList& files);
  /// The platform's files: the system-wide one (/etc/xdg/dsclient/dsclient.conf), then the
  /// user's ($XDG_CONFIG_HOME, by default ~/.config, /dsclient/dsclient.conf).
  static QStringList PlatformFiles();
  /// ReadFiles(PlatformFiles()).
  static TClientSettings Read();
};

}  // namespace ds
