#pragma once
// What a PostgreSQL store URI names, checked before the first connection, so that a setting
// to mend is told apart from a database that is not up yet.
#include <string>

namespace ds::server {

/// Raises ESettingsError when uri is not a valid libpq URI, when a file it names (the
/// password file, the server's CA, the client certificate, key or revocation list) cannot
/// be read by this process, or when it asks to verify the database's certificate without
/// a CA that can be read. The message never holds the URI's password.
void CheckPgStoreUri(const std::string& uri);

}  // namespace ds::server
