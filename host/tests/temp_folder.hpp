// A fresh folder under the system's temporary folder, removed with its content at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <stdlib.h>

namespace mosavel {

class TempFolder {
 public:
  // mkdtemp fills in the trailing X characters in place, so the name buffer must be writable and
  // keep that suffix. It also creates the folder, so no two TempFolders share one.
  TempFolder() {
    std::string name = (std::filesystem::temp_directory_path() / "mosavel-host-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = name;
  }
  // Copying is deleted because each copy's destructor would remove the same folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() { std::filesystem::remove_all(path_); }

  const std::filesystem::path& path() const { return path_; }

  // Parent folders of a nested relative path are created first. The returned string is the written
  // file's full path.
  std::string write(std::string_view relative, std::string_view content) const {
    std::filesystem::path file = path_ / relative;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return file.string();
  }

 private:
  std::filesystem::path path_;
};

inline std::string readText(const std::filesystem::path& file) {
  std::ifstream stream(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

}  // namespace mosavel
