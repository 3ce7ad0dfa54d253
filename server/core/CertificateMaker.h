#pragma once
#include <string>
#include <vector>

namespace ds::server {

/// What `dsserver gencert` writes.
struct TCertificateRequest {
  std::string CertFile;
  std::string KeyFile;
  /// Host names and addresses the certificate is made out to (localhost, 127.0.0.1 and ::1
  /// are always added).
  std::vector<std::string> Names;
  int Days = 365;
};

/// Writes a new P-256 key (file mode 0600) and a self-signed certificate for it, for trying
/// TLS out; clients trust the certificate file itself. Refuses to overwrite either file.
void MakeSelfSignedCertificate(const TCertificateRequest& request);

}  // namespace ds::server
