// A C stream that closes itself: for the files the machine and the runtime read and write.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace vpc {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// fopen: empty, with errno set, when the file cannot be opened.
inline File open_file(const std::string& path, const char* mode) {
  return File(std::fopen(path.c_str(), mode));
}

}  // namespace vpc
