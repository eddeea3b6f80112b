/*
 * Every method holds the mutex for its whole body, so readers never see last_ and the set out of
 * step.
 */
#include "core/picked_paths.hpp"

#include <utility>

namespace mosavel {

void PickedPaths::add(std::string path) {
  std::lock_guard lock(mutex_);
  last_ = path;
  // A path added again leaves the set unchanged but still becomes the last one.
  paths_.insert(std::move(path));
}

bool PickedPaths::contains(std::string_view path) const {
  std::lock_guard lock(mutex_);
  return paths_.find(path) != paths_.end();
}

std::string PickedPaths::last() const {
  std::lock_guard lock(mutex_);
  return last_;
}

}  // namespace mosavel
