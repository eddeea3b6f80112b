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
  // The path added last (by either dialog), empty before the first; the next dialog starts
  // in its folder.
  std::string last() const;

 private:
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> paths_;
  std::string last_;
};

}  // namespace mosavel
