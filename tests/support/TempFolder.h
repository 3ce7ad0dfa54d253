#pragma once
// A fresh folder of its own under the system's temporary folder (made with mkdtemp, so no
// other test or test run shares it): made alone, or held by a TTempFolder that removes it
// with everything in it.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace ds::test {

/// A new, empty folder named prefix-XXXXXX; raises std::runtime_error when none can be made.
inline std::filesystem::path MakeTempFolder(const std::string& prefix) {
  std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("Cannot make a temporary folder from " + pattern);
  return pattern;
}

class TTempFolder {
 public:
  explicit TTempFolder(const std::string& prefix = "ds-test") : FPath(MakeTempFolder(prefix)) {}
  ~TTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

}  // namespace ds::test
