#pragma once
#include <filesystem>
#include <string>

namespace ds::server {

/// Refuses root on a store whose folder belongs to another user (the packaged service's
/// /var/lib/dsserver): files root would write there (a new store, journals, backups) would
/// lock the service out. Raises Exception naming the user to run as; does nothing otherwise,
/// nor when runAs (--run-as) is that user: the server hands its files over before it serves.
void CheckStoreOwner(const std::filesystem::path& database, const std::string& runAs = {});

}  // namespace ds::server
