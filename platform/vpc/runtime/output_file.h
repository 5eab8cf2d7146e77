// A file a run writes (the trace, the screenshot), opened before the machine starts so that a
// path that cannot be written ends the run at once, not after it. "-" is a standard stream.
// A FIFO is opened without waiting: one that no process reads is refused, not waited on.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "platform/vpc/base/file.h"

namespace vpc {

class OutputFile {
 public:
  // The path opened for writing, or the standard stream for "-". A file is emptied only when
  // truncate is set; otherwise begin_writing does it, so a run that ends before writing
  // leaves an existing file as it was. nullopt with error set when it cannot be opened.
  static std::optional<OutputFile> open(const std::string& path, std::FILE* standard_stream,
                                        bool truncate, std::string& error);

  std::FILE* get() const { return stream_; }
  // Empties a regular file that was opened without truncating.
  void begin_writing();
  // Flushes and closes; the reason when any write to it failed, "" when all went through.
  std::string finish();
  // Nothing, or not all, was written: closes if still open, and removes the file when this
  // run created or emptied it (a device or pipe is not ours to remove), after finish() too.
  void discard();

 private:
  OutputFile(File owned, std::FILE* stream, std::string path, bool created, bool regular)
      : owned_(std::move(owned)),
        stream_(stream),
        path_(std::move(path)),
        created_(created),
        regular_(regular) {}

  File owned_;         // empty for a standard stream, which is never closed here
  std::FILE* stream_;  // what is written to: the owned file or the standard stream
  std::string path_;
  bool created_;  // the path did not exist before
  bool regular_;  // a regular file, which alone is removed
  bool emptied_ = false;
};

}  // namespace vpc
