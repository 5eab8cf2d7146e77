#include "platform/vpc/runtime/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace vpc {
namespace {

bool is_regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<OutputFile> OutputFile::open(const std::string& path, std::FILE* standard_stream,
                                           bool truncate, std::string& error) {
  if (path == "-") return OutputFile(standard_stream, path, false, true);
  const int flags = O_WRONLY | O_CLOEXEC | (truncate ? O_TRUNC : 0);
  bool created = true;
  int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), flags);
  }
  if (fd < 0) {
    error = std::strerror(errno);
    return std::nullopt;
  }
  std::FILE* file = ::fdopen(fd, "wb");
  if (file == nullptr) {
    error = std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  OutputFile opened(file, path, created, false);
  opened.emptied_ = truncate;
  return opened;
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)),
      path_(std::move(other.path_)),
      created_(other.created_),
      standard_(other.standard_),
      emptied_(other.emptied_) {}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept {
  if (this != &other) {
    if (file_ != nullptr && !standard_) std::fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    path_ = std::move(other.path_);
    created_ = other.created_;
    standard_ = other.standard_;
    emptied_ = other.emptied_;
  }
  return *this;
}

OutputFile::~OutputFile() {
  if (file_ != nullptr && !standard_) std::fclose(file_);
}

void OutputFile::begin_writing() {
  if (standard_ || file_ == nullptr) return;
  const int fd = ::fileno(file_);
  if (is_regular(fd) && ::ftruncate(fd, 0) == 0) emptied_ = true;
}

std::string OutputFile::finish() {
  if (file_ == nullptr) return "";
  std::string reason;
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) {
    reason = errno != 0 ? std::strerror(errno) : "a write failed";
  }
  if (!standard_) {
    errno = 0;
    if (std::fclose(file_) != 0 && reason.empty()) reason = std::strerror(errno);
  }
  file_ = nullptr;
  return reason;
}

void OutputFile::discard() {
  if (file_ == nullptr || standard_) return;
  const bool remove = (created_ || emptied_) && is_regular(::fileno(file_));
  std::fclose(file_);
  file_ = nullptr;
  if (remove) std::remove(path_.c_str());
}

}  // namespace vpc
