/*
 * Opens an output path early and records whether that open created the file and whether it is
 * regular, facts that later decide if it may be removed. A caller that did not truncate calls
 * begin_writing before its first byte, writes through get(), then calls finish for the error text,
 * and discard if the result is not to be kept. The path outlives the stream, so discard still
 * works after finish.
 */
#include "platform/vpc/runtime/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vpc {
namespace {

bool is_regular(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::optional<OutputFile> OutputFile::open(const std::string& path, std::FILE* standard_stream,
                                           bool truncate, std::string& error) {
  if (path == "-") return OutputFile(File(), standard_stream, path, false, false);
  // O_NONBLOCK: a FIFO without a reader fails with ENXIO here rather than block the open.
  const int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | (truncate ? O_TRUNC : 0);
  bool created = true;
  // O_EXCL lets the open itself tell a new file from an existing one, leaving no gap between a
  // check and the creation.
  int fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, 0666);
  if (fd < 0 && errno == EEXIST) {
    created = false;
    fd = ::open(path.c_str(), flags);
  }
  if (fd < 0) {
    error = errno == ENXIO ? "a FIFO no process has open for reading" : std::strerror(errno);
    return std::nullopt;
  }
  // Writes wait for a slow reader as usual.
  if (const int status = ::fcntl(fd, F_GETFL);
      status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) < 0) {
    error = std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  const bool regular = is_regular(fd);
  File file(::fdopen(fd, "wb"));
  if (!file) {
    error = std::strerror(errno);
    ::close(fd);
    return std::nullopt;
  }
  std::FILE* stream = file.get();
  OutputFile opened(std::move(file), stream, path, created, regular);
  opened.emptied_ = truncate;
  return opened;
}

void OutputFile::begin_writing() {
  if (!owned_) return;
  const int fd = ::fileno(owned_.get());
  // If emptying fails, emptied_ stays false and discard leaves a file that existed before in
  // place.
  if (is_regular(fd) && ::ftruncate(fd, 0) == 0) emptied_ = true;
}

std::string OutputFile::finish() {
  if (stream_ == nullptr) return "";
  std::string reason;
  // ferror may report an earlier write whose errno is long gone; zero here selects the general
  // text instead of a stale reason.
  errno = 0;
  if (std::fflush(stream_) != 0 || std::ferror(stream_)) {
    reason = errno != 0 ? std::strerror(errno) : "a write failed";
  }
  if (owned_) {
    errno = 0;
    // fclose ends the stream even when it fails, so ownership is released first to prevent a
    // second close.
    if (std::fclose(owned_.release()) != 0 && reason.empty()) reason = std::strerror(errno);
  }
  stream_ = nullptr;
  return reason;
}

void OutputFile::discard() {
  owned_.reset();
  stream_ = nullptr;
  if (regular_ && (created_ || emptied_)) std::remove(path_.c_str());
}

}  // namespace vpc
