/*
 * Creates the emulator's engine and holds the helpers that work around its behaviour.
 * open_engine() comes first, since the others act on the handle it returns or on a result from it.
 * check_engine() turns a failing result code into an exception, while divides_on_the_host()
 * decodes bytes without touching the engine.
 */
#include "platform/vpc/cpu/engine_quirks.h"

#include <unicorn/unicorn.h>

#include <stdexcept>

#include "platform/vpc/cpu/x86_instructions.h"

namespace vpc {

uc_struct* open_engine(int mode) {
  uc_engine* uc = nullptr;
  if (uc_open(UC_ARCH_X86, static_cast<uc_mode>(mode), &uc) != UC_ERR_OK) {
    throw std::runtime_error("the x86 emulator could not be created");
  }
  // Before anything else: the model is fixed once the engine has made its processor.
  const uc_err model = uc_ctl_set_cpu_model(uc, UC_CPU_X86_PENTIUM);
  if (model != UC_ERR_OK) {
    // check_engine() throws here, so the engine is closed first or its handle would be lost.
    uc_close(uc);
    check_engine(model, "setting the processor model");
  }
  return uc;
}

void check_engine(int result, const char* what) {
  if (result == UC_ERR_OK) return;
  throw std::runtime_error(std::string("the x86 emulator failed ") + what + ": " +
                           uc_strerror(static_cast<uc_err>(result)));
}

bool divides_on_the_host(std::span<const std::uint8_t> bytes, std::uint32_t eax, std::uint32_t edx,
                         bool operand32_default) {
  bool operand32 = operand32_default;
  std::size_t i = 0;
  for (; i < bytes.size() && i <= x86::kMostPrefixes && x86::is_prefix(bytes[i]); ++i) {
    // Set from the default rather than toggled, so a repeated 66h prefix counts once.
    if (bytes[i] == 0x66) operand32 = !operand32_default;
  }
  // F7h is shared by several instructions; the middle three ModRM bits pick IDIV when they are 7,
  // as in F7 F9 (IDIV ECX). Bytes that end before the ModRM give false.
  if (i + 1 >= bytes.size() || bytes[i] != 0xF7 || ((bytes[i + 1] >> 3) & 7) != 7) return false;
  // Its quotient never fits, whatever the divisor: #DE on the processor.
  return operand32 ? edx == 0x80000000u && eax == 0
                   : (edx & 0xFFFF) == 0x8000 && (eax & 0xFFFF) == 0;
}

void drop_translations(uc_struct* uc, std::uint64_t first, std::uint64_t end) {
  constexpr std::uint64_t kPage = 0x1000;
  // Starts at the page holding first: [1FFFh, 2001h) drops pages 1000h and 2000h.
  for (std::uint64_t page = first / kPage * kPage; page < end; page += kPage) {
    uc_ctl_remove_cache(uc, page, page + kPage);
  }
}

void refuse_fast_system_calls(uc_struct* uc, void (*refused)(uc_struct*, void*), void* user) {
  for (const int instruction : {UC_X86_INS_SYSCALL, UC_X86_INS_SYSENTER}) {
    uc_hook hook;
    // A begin of 1 above an end of 0 makes the hook cover all addresses.
    check_engine(uc_hook_add(uc, &hook, UC_HOOK_INSN, reinterpret_cast<void*>(refused), user, 1, 0,
                             instruction),
                 "adding a hook");
  }
}

}  // namespace vpc
