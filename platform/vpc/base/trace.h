// One line per platform call, in call order: "WORD key=HEX ... -> key=HEX ...".
#pragma once

#include <cstdio>

namespace vpc {

class Trace {
 public:
  Trace() = default;
  explicit Trace(std::FILE* sink) : sink_(sink) {}

  bool enabled() const { return sink_ != nullptr; }
  void line(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  std::FILE* sink_ = nullptr;
};

}  // namespace vpc
