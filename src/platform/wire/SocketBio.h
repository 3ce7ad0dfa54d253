#pragma once

typedef struct bio_st BIO;

namespace ds::wire {

/// An OpenSSL channel straight on a socket that never raises SIGPIPE: writes go with
/// MSG_NOSIGNAL, so a peer that has gone makes a write fail instead of ending the process.
/// Reads and writes follow the socket's blocking mode; the socket stays the caller's (never
/// closed here). Raises Exception when OpenSSL cannot make it.
BIO* NewSocketBio(int socket);

}  // namespace ds::wire
