#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace ds::server {

/// Gives root's rights up for good once the port is bound: the files the server keeps
/// using (those of ownPaths that exist) are handed to the user first, then the process
/// takes the user's groups, group and id. Started as that user already, it only checks.
/// Raises Exception when the user does not exist or the change fails.
void DropPrivileges(const std::string& user, const std::vector<std::filesystem::path>& ownPaths);

}  // namespace ds::server
