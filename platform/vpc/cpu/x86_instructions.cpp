/*
 * Turns an exception vector number into text for messages by a linear search of a constant table,
 * falling back to the number in hexadecimal when no row matches.
 */
#include "platform/vpc/cpu/x86_instructions.h"

#include "platform/vpc/base/format.h"

namespace vpc::x86 {
namespace {

struct ExceptionName {
  std::uint32_t vector;
  const char* name;
  const char* mnemonic;
  // The spelling the real-mode engine's messages have always used, where it differs.
  const char* with_mnemonic_name = nullptr;
};

// Vectors 2, 9, 15 and those from 20 up have no row and take the numeric fallback. Rows that leave
// out the fourth value get a null there.
constexpr ExceptionName kExceptions[] = {
    {0, "divide error", "#DE"},
    {1, "debug exception", "#DB"},
    {3, "breakpoint", "#BP"},
    {4, "overflow", "#OF"},
    {5, "bound range exceeded", "#BR"},
    {6, "invalid opcode", "#UD"},
    {7, "device not available", "#NM"},
    {8, "double fault", "#DF"},
    {10, "invalid TSS", "#TS"},
    {11, "segment not present", "#NP"},
    {12, "stack-segment fault", "#SS"},
    {13, "general-protection fault", "#GP", "general protection fault"},
    {14, "page fault", "#PF"},
    {16, "x87 floating-point error", "#MF"},
    {17, "alignment check", "#AC"},
    {18, "machine check", "#MC"},
    {19, "SIMD floating-point exception", "#XM"},
};

}  // namespace

std::string exception_name(std::uint32_t vector, bool with_mnemonic) {
  for (const ExceptionName& e : kExceptions) {
    if (e.vector != vector) continue;
    if (!with_mnemonic) return e.name;
    // Only vector 13 differs: "general-protection fault" alone, but "general protection fault
    // (#GP)" with the mnemonic.
    return std::string(e.with_mnemonic_name != nullptr ? e.with_mnemonic_name : e.name) + " (" +
           e.mnemonic + ")";
  }
  return (with_mnemonic ? "processor exception " : "exception ") + hex(vector, 2) + "h";
}

}  // namespace vpc::x86
