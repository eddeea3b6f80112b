#include "core/dialog_folder.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace mosavel {
namespace {

std::string withoutTrailingSeparators(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return std::string(path);
}

// A NUL would cut the path short at the system call, so such a path names another folder.
std::optional<std::string> existingFolder(std::string_view path) {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  std::error_code error;
  if (!std::filesystem::is_directory(std::filesystem::path(path), error)) return std::nullopt;
  return withoutTrailingSeparators(path);
}

// The folder that holds the path's last name.
std::string folderOf(std::string_view path) {
  std::string file = withoutTrailingSeparators(path);
  std::size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : file.substr(0, slash);
}

}  // namespace

std::string dialogStartFolder(DialogKind kind, const DialogPlaces& places) {
  const std::string& kept = kind == DialogKind::open ? places.pictures : places.documents;
  for (const std::string& candidate : {folderOf(places.lastPicked), kept, places.home}) {
    if (std::optional<std::string> folder = existingFolder(candidate)) return *folder;
  }
  return "/";
}

}  // namespace mosavel
