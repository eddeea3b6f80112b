// The files the page may read or write in this run: exactly the paths the user chose in the
// open and save dialogs. Empty at start, only added to, shared by the dialogs (main thread)
// and the file operations (worker threads) under its own lock.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace mosavel {

class PickedPaths {
 public:
  void add(std::string path);
  bool contains(std::string_view path) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> paths_;
};

}  // namespace mosavel
