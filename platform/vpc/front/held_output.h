// What a program prints to standard output while the terminal shows its screen: held, and
// printed once the terminal is back as it was. Printed at once, it would land in the
// alternate screen and vanish with it (vbeinfo's report, say).
#pragma once

namespace vpc::front {

class HeldOutput {
 public:
  // Points standard output at a file of its own; the terminal stays reachable at terminal().
  // Throws std::runtime_error when it cannot.
  HeldOutput();
  // Points standard output back at the terminal and prints what was held.
  ~HeldOutput();
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;

  // The terminal, for the front-end's own bytes.
  int terminal() const { return terminal_; }
  // What the destructor does, now (before the process ends by a signal); once.
  void release();

 private:
  int terminal_ = -1;
  int held_ = -1;
};

}  // namespace vpc::front
