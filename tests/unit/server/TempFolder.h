/*
 * Makes a folder named after the process and a counter, and deletes it when the object goes.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

namespace ds::server::test {

class TTempFolder {
 public:
  TTempFolder() {
    static std::atomic<int> counter{0};
    FPath = std::filesystem::temp_directory_path() /
            ("ds-server-unit-" + std::to_string(getpid()) + "-" + std::to_string(++counter));
    // An earlier process with the same id may have left this folder.
    std::filesystem::remove_all(FPath);
    std::filesystem::create_directories(FPath);
  }
  ~TTempFolder() {
    // Errors are dropped because a destructor must not throw.
    std::error_code ignored;
    std::filesystem::remove_all(FPath, ignored);
  }
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const std::filesystem::path& Path() const { return FPath; }

 private:
  std::filesystem::path FPath;
};

}  // namespace ds::server::test
