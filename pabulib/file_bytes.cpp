#include "pabulib/file_bytes.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tarnwick::pabulib {
namespace {

[[noreturn]] void fail(const std::string& path) {
  throw std::system_error(errno, std::generic_category(), path);
}

// Closes the descriptor whatever happens; a mapping outlives it.
struct Descriptor {
  int fd;
  ~Descriptor() { ::close(fd); }
};

}  // namespace

FileBytes::FileBytes(const std::string& path, const Cancellation& cancel) {
  int fd;
  while ((fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC)) < 0) {
    if (errno != EINTR) fail(path);
    cancel.poll();
  }
  const Descriptor closing{fd};
  struct stat status;
  if (::fstat(fd, &status) != 0) fail(path);
  if (S_ISDIR(status.st_mode)) {
    errno = EISDIR;
    fail(path);
  }
  if (S_ISREG(status.st_mode) && status.st_size > 0) {
    const auto size = static_cast<std::size_t>(status.st_size);
    // Populated at once: the whole file is read, and one call maps its
    // pages cheaper than a fault per page would.
    void* mapping = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (mapping != MAP_FAILED) {
      mapping_ = mapping;
      mapped_ = size;
      view_ = std::string_view(static_cast<const char*>(mapping), size);
      return;
    }
    // A file system that cannot map files is read like a pipe.
  }
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      read_.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno == EINTR) {
      cancel.poll();
    } else {
      fail(path);
    }
  }
  view_ = read_;
}

FileBytes::~FileBytes() {
  if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
}

}  // namespace tarnwick::pabulib
