// A file's bytes without a copy where the kernel allows one: a regular file is
// mapped read-only, and anything else (a named pipe, a terminal, a device) is
// read to its end. Fresh memory is the first cost of reading a large file
// here: a mapping of pages already in the page cache costs a fraction of
// reading them into a buffer that must be touched page by page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "common/cancellation.hpp"

namespace tarnwick::pabulib {

class FileBytes {
 public:
  // Throws std::system_error with the errno of what failed (a directory gives
  // EISDIR, as reading one would). An interrupted wait (a named pipe with no
  // writer yet) polls `cancel`, which may throw, and goes on.
  explicit FileBytes(const std::string& path, const Cancellation& cancel = {});
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  std::string_view view() const { return view_; }

 private:
  void* mapping_ = nullptr;
  std::size_t mapped_ = 0;
  std::string read_;  // what was read, when nothing is mapped
  std::string_view view_;
};

}  // namespace tarnwick::pabulib
