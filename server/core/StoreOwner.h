#pragma once
#include <filesystem>

namespace ds::server {

/// Refuses root on a store whose folder belongs to another user (the packaged service's
/// /var/lib/dsserver): files root would write there (a new store, journals, backups) would
/// lock the service out. Raises Exception naming the user to run as; does nothing otherwise.
void CheckStoreOwner(const std::filesystem::path& database);

}  // namespace ds::server
