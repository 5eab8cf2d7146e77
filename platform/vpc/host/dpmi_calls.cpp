/*
 * Carries out the program's INT 31h calls on the emulated processor's registers. call() picks a
 * handler by AX; a typical handler reads its arguments from registers, refuses bad ones before
 * changing anything, then updates the descriptor table or the client's backings, stores its
 * results and clears the carry. Both the table and the backings decide what the processor can
 * reach, so a handler that changes either ends with descriptors_changed(). The lists of DOS
 * blocks, memory blocks and mappings record what was handed out, so that later calls can find it,
 * free it or back it again.
 */
#include "platform/vpc/host/dpmi_calls.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

namespace vpc {
namespace {

// DPMI error codes.
constexpr std::uint16_t kUnsupportedFunction = 0x8001;
constexpr std::uint16_t kDescriptorUnavailable = 0x8011;
constexpr std::uint16_t kInvalidValue = 0x8021;
constexpr std::uint16_t kInvalidSelector = 0x8022;
constexpr std::uint16_t kPhysicalMemoryUnavailable = 0x8013;
constexpr std::uint16_t kInvalidHandle = 0x8023;
constexpr std::uint16_t kInvalidLinearAddress = 0x8025;
// DOS error codes, which 0100h and 0101h return.
constexpr std::uint16_t kDosInsufficientMemory = 0x0008;

constexpr std::uint32_t kPage = Engine::kPageSize;
constexpr std::uint32_t kByteGranularMax = 0xFFFFF;
// The option ROMs and the system BIOS, C0000h up to the end of the first megabyte.
constexpr std::uint32_t kRomArea = 0xC0000;
// Words 0300h copies from the program's stack to the real-mode one at most.
constexpr std::uint16_t kMaxStackWords = 64;
// 0501h's blocks: between the program's block and the mappings of 0800h, each followed by a
// page no one reaches; all of them together at most what an XMS driver hands out.
constexpr std::uint32_t kFirstMemoryBlock = 0x20000000;
constexpr std::uint64_t kMemoryBlocksEnd = 0x40000000;
constexpr std::uint64_t kMemoryForBlocks = 64ull << 20;

// CS is left out because descriptors_changed() reloads it separately, without the fallback to a
// null selector that these registers get.
constexpr CpuRegister kDataSegmentRegisters[] = {CpuRegister::ds, CpuRegister::es, CpuRegister::fs,
                                                 CpuRegister::gs, CpuRegister::ss};

// Flat access, which the host may withhold: a segment with a 4 GiB limit, or one that wraps
// around 4 GiB. Either reaches all linear memory, whatever its selector and base.
bool reaches_all_memory(std::uint32_t base, std::uint32_t limit) {
  // The sum is taken in 64 bits so that it cannot wrap to a small number. A segment ending exactly
  // on the last byte counts too, for example base FFFFF000h with limit FFFh.
  return std::uint64_t{base} + limit >= 0xFFFFFFFF;
}

// Joins two 16-bit register halves, ignoring the upper half of each register: 0012h and 3456h give
// 00123456h.
std::uint32_t pair(std::uint32_t high, std::uint32_t low) {
  return (high & 0xFFFF) << 16 | (low & 0xFFFF);
}

}  // namespace

// The processor, descriptor table, client memory, physical memory and machine are held by
// reference and must outlive this object; the grants and the pool are copies, so later changes to
// the caller's have no effect here.
DpmiCalls::DpmiCalls(Engine& cpu, DescriptorTable& descriptors, ClientMemory& client,
                     PhysicalMemory& memory, platform::Services& machine, const DpmiGrants& grants,
                     DosMemoryPool pool, Trace trace)
    : cpu_(cpu),
      descriptors_(descriptors),
      client_(client),
      memory_(memory),
      machine_(machine),
      grants_(grants),
      pool_(pool),
      trace_(trace) {}

// Keeps the upper 16 bits of the register, which a 32-bit program may still be using.
void DpmiCalls::set16(CpuRegister r, std::uint16_t value) {
  cpu_.set(r, (cpu_.get(r) & 0xFFFF0000u) | value);
}

void DpmiCalls::succeed() { cpu_.set_flag(Engine::kCarry, false); }

// Changes only AX and the carry. A handler that reports more on failure, as 0100h does in BX,
// writes it separately.
void DpmiCalls::refuse(std::uint16_t error) {
  set16(CpuRegister::eax, error);
  cpu_.set_flag(Engine::kCarry, true);
}

void DpmiCalls::call() {
  const std::uint16_t function = reg16(CpuRegister::eax);
  switch (function) {
    case 0x0000: allocate_descriptors(); break;
    case 0x0001: free_descriptor(); break;
    case 0x0003:
      set16(CpuRegister::eax, 8);
      succeed();
      trace_.line("dpmi-0003 -> cf=0 ax=0008");
      break;
    case 0x0006: segment_base(); break;
    case 0x0007: set_segment_base(); break;
    case 0x0008: set_segment_limit(); break;
    case 0x0009: set_access_rights(); break;
    case 0x0100: allocate_dos_memory(); break;
    case 0x0101: free_dos_memory(); break;
    case 0x0300: simulate_real_mode_interrupt(); break;
    case 0x0400: version(); break;
    case 0x0501: allocate_memory(); break;
    case 0x0502: free_memory(); break;
    case 0x0800: map_physical(); break;
    case 0x0801: free_physical(); break;
    default: unsupported(function); break;
  }
}

void DpmiCalls::descriptors_changed(std::optional<std::uint16_t> selector) {
  // Table and backings must both be up to date by now, since the pages mapped are those that are
  // backed and also lie inside a segment.
  client_.apply(descriptors_.reach());
  if (!selector) return;
  for (CpuRegister r : kDataSegmentRegisters) {
    const std::uint32_t loaded = reg16(r);
    if (loaded != *selector) continue;
    // A freed selector leaves the register null, as the host's return would.
    if (!cpu_.set(r, loaded)) cpu_.set(r, 0);
  }
  // The return's IRET loads CS again too (its selector cannot be freed).
  if (reg16(CpuRegister::cs) == *selector) cpu_.set(CpuRegister::cs, *selector);
}

void DpmiCalls::allocate_descriptors() {
  const std::uint16_t count = reg16(CpuRegister::ecx);
  // A count of zero never reaches the table, so an empty result has two causes, which the refusal
  // below tells apart by looking at count again.
  const auto first = count == 0 ? std::nullopt : descriptors_.allocate(count);
  if (!first) {
    refuse(count == 0 ? kInvalidValue : kDescriptorUnavailable);
    trace_.line("dpmi-0000 count=%04X -> cf=1 ax=%04X", count, reg16(CpuRegister::eax));
    return;
  }
  set16(CpuRegister::eax, *first);
  succeed();
  descriptors_changed();
  trace_.line("dpmi-0000 count=%04X -> cf=0 sel=%04X", count, *first);
}

bool DpmiCalls::code_or_stack(std::uint16_t selector) const {
  // Setting the low two bits on both sides ignores the requested privilege, so 18h and 1Bh name
  // the same entry.
  return (selector | 3) == (reg16(CpuRegister::cs) | 3) ||
         (selector | 3) == (reg16(CpuRegister::ss) | 3);
}

void DpmiCalls::free_descriptor() {
  const std::uint16_t selector = reg16(CpuRegister::ebx);
  // The code and stack segments in use cannot go; nor can a DOS block's, except by 0101h.
  const bool in_use = code_or_stack(selector) ||
                      std::any_of(dos_blocks_.begin(), dos_blocks_.end(),
                                  [&](const DosBlock& b) { return b.selector == selector; });
  // The order matters: free() clears the entry as it succeeds, so it must not run for a selector
  // that is in use.
  if (in_use || !descriptors_.free(selector)) {
    refuse(kInvalidSelector);
    trace_.line("dpmi-0001 sel=%04X -> cf=1 ax=%04X", selector, kInvalidSelector);
    return;
  }
  succeed();
  descriptors_changed(selector);
  trace_.line("dpmi-0001 sel=%04X -> cf=0", selector);
}

void DpmiCalls::segment_base() {
  const std::uint16_t selector = reg16(CpuRegister::ebx);
  const SegmentDescriptor* d = descriptors_.find(selector);
  if (d == nullptr) {
    refuse(kInvalidSelector);
    trace_.line("dpmi-0006 sel=%04X -> cf=1 ax=%04X", selector, kInvalidSelector);
    return;
  }
  set16(CpuRegister::ecx, static_cast<std::uint16_t>(d->base >> 16));
  set16(CpuRegister::edx, static_cast<std::uint16_t>(d->base));
  succeed();
  trace_.line("dpmi-0006 sel=%04X -> cf=0 base=%08X", selector, d->base);
}

void DpmiCalls::set_segment_base() {
  const std::uint16_t selector = reg16(CpuRegister::ebx);
  const std::uint32_t base = pair(reg(CpuRegister::ecx), reg(CpuRegister::edx));
  const SegmentDescriptor* d = descriptors_.find(selector);
  if (d == nullptr) {
    refuse(kInvalidSelector);
    trace_.line("dpmi-0007 sel=%04X base=%08X -> cf=1 ax=%04X", selector, base, kInvalidSelector);
    return;
  }
  // The new base is tested with the current limit here, and 0008h tests a new limit with the
  // current base, so the combination is checked whichever of the two is set last.
  if (reaches_all_memory(base, d->limit) && !grants_.flat_access) {
    refuse(kInvalidLinearAddress);
    trace_.line("dpmi-0007 sel=%04X base=%08X -> cf=1 ax=%04X", selector, base,
                kInvalidLinearAddress);
    return;
  }
  // find() gives a read-only view of the table's entry, so the change is made on a copy and
  // written through set(), which updates the processor's encoding too.
  SegmentDescriptor changed = *d;
  changed.base = base;
  descriptors_.set(selector, changed);
  succeed();
  descriptors_changed(selector);
  trace_.line("dpmi-0007 sel=%04X base=%08X -> cf=0", selector, base);
}

void DpmiCalls::set_segment_limit() {
  const std::uint16_t selector = reg16(CpuRegister::ebx);
  const std::uint32_t limit = pair(reg(CpuRegister::ecx), reg(CpuRegister::edx));
  const SegmentDescriptor* d = descriptors_.find(selector);
  std::uint16_t error = 0;
  // This test has to stay first, because the later ones read through d. A limit of 1FFFFFh passes
  // the next one, while 123456h is above FFFFFh without ending in FFFh and is refused.
  if (d == nullptr) {
    error = kInvalidSelector;
  } else if (limit > kByteGranularMax && (limit & 0xFFF) != 0xFFF) {
    // Above 1 MiB a limit counts whole pages.
    error = kInvalidValue;
  } else if (reaches_all_memory(d->base, limit) && !grants_.flat_access) {
    error = kInvalidLinearAddress;
  } else if ((selector | 3) == (reg16(CpuRegister::cs) | 3) && limit < reg(CpuRegister::eip)) {
    // The return would fault on the code it returns to.
    error = kInvalidValue;
  }
  if (error != 0) {
    refuse(error);
    trace_.line("dpmi-0008 sel=%04X limit=%08X -> cf=1 ax=%04X", selector, limit, error);
    return;
  }
  SegmentDescriptor changed = *d;
  changed.limit = limit;
  descriptors_.set(selector, changed);
  succeed();
  descriptors_changed(selector);
  trace_.line("dpmi-0008 sel=%04X limit=%08X -> cf=0", selector, limit);
}

void DpmiCalls::set_access_rights() {
  const std::uint16_t selector = reg16(CpuRegister::ebx);
  const std::uint16_t rights = reg16(CpuRegister::ecx);
  const SegmentDescriptor* d = descriptors_.find(selector);
  // CL and CH are the descriptor's access byte and its flags, CH's low bits (the limit's) aside.
  std::array<std::byte, 8> bytes{};
  // The rights are placed in an otherwise zero descriptor so that decode() interprets them. CX =
  // 40F3h gives access byte F3h (present, privilege 3, writable data, accessed) and flags 40h
  // (32-bit).
  bytes[5] = std::byte(rights & 0xFF);
  bytes[6] = std::byte(rights >> 8 & 0xF0);
  const SegmentDescriptor wanted = SegmentDescriptor::decode(bytes);
  constexpr unsigned kProgramPrivilege = 3;
  // CS and SS are tried against the wanted rights before anything is stored, because both are
  // loaded again on the way back to the program and a fault there would come too late to refuse
  // the call.
  std::uint16_t error = 0;
  if (d == nullptr) {
    error = kInvalidSelector;
  } else if (wanted.system || wanted.dpl != kProgramPrivilege || wanted.long_mode) {
    // A system descriptor, another privilege than the program's, the reserved bit.
    error = kInvalidValue;
  } else if ((selector | 3) == (reg16(CpuRegister::cs) | 3) &&
             load_fault(SegmentRegister::cs, selector, kProgramPrivilege, wanted)) {
    error = kInvalidValue;  // CS stays loadable as code
  } else if ((selector | 3) == (reg16(CpuRegister::ss) | 3) &&
             load_fault(SegmentRegister::ss, selector, kProgramPrivilege, wanted)) {
    error = kInvalidValue;  // SS stays loadable as a stack
  }
  if (error != 0) {
    refuse(error);
    trace_.line("dpmi-0009 sel=%04X rights=%04X -> cf=1 ax=%04X", selector, rights, error);
    return;
  }
  // Base and limit come from the existing entry, since those in wanted are just zeros from the
  // empty descriptor.
  SegmentDescriptor changed = *d;
  changed.type = wanted.type;
  changed.present = wanted.present;
  changed.big = wanted.big;
  changed.available = wanted.available;  // the granularity stays what 0008h made it
  descriptors_.set(selector, changed);
  succeed();
  descriptors_changed(selector);
  trace_.line("dpmi-0009 sel=%04X rights=%04X -> cf=0", selector, rights);
}

void DpmiCalls::allocate_memory() {
  const std::uint32_t size = pair(reg(CpuRegister::ebx), reg(CpuRegister::ecx));
  // Rounds up to whole pages in 64 bits, so a size close to 4 GiB does not wrap. With 4 KiB pages,
  // 1001h becomes 2000h.
  const std::uint64_t pages = (std::uint64_t{size} + kPage - 1) / kPage * kPage;
  std::uint64_t held = 0;
  std::uint64_t at = kFirstMemoryBlock;
  // Totals the memory in use and places the new block after the highest one, leaving one unbacked
  // page between. With 4 KiB pages, a block of 2000h at 20000000h puts the next at 20003000h. Gaps
  // left by freed blocks lower down are not reused.
  for (const MemoryBlock& b : memory_blocks_) {
    held += b.memory.size();
    at = std::max<std::uint64_t>(at,
                                 b.linear + (b.memory.size() + kPage - 1) / kPage * kPage + kPage);
  }
  std::uint16_t error = 0;
  if (size == 0) {
    error = kInvalidValue;
  } else if (held + pages > kMemoryForBlocks || at + pages > kMemoryBlocksEnd) {
    error = kPhysicalMemoryUnavailable;
  }
  if (error != 0) {
    refuse(error);
    trace_.line("dpmi-0501 size=%08X -> cf=1 ax=%04X", size, error);
    return;
  }
  const auto linear = static_cast<std::uint32_t>(at);
  memory_blocks_.push_back({linear, PageMemory(static_cast<std::size_t>(pages))});
  // The span is taken from the block in its final place in the list. The client goes on using it,
  // so the pages must stay at the same host address while other blocks are added or erased.
  PageMemory& memory = memory_blocks_.back().memory;
  client_.add(
      Backing{linear, std::span(memory.data(), static_cast<std::size_t>(pages)), true, false});
  // The linear address is the handle too: SI:DI = BX:CX.
  set16(CpuRegister::ebx, static_cast<std::uint16_t>(linear >> 16));
  set16(CpuRegister::ecx, static_cast<std::uint16_t>(linear));
  set16(CpuRegister::esi, static_cast<std::uint16_t>(linear >> 16));
  set16(CpuRegister::edi, static_cast<std::uint16_t>(linear));
  succeed();
  descriptors_changed();
  trace_.line("dpmi-0501 size=%08X -> cf=0 linear=%08X", size, linear);
}

void DpmiCalls::free_memory() {
  const std::uint32_t handle = pair(reg(CpuRegister::esi), reg(CpuRegister::edi));
  const auto block = std::find_if(memory_blocks_.begin(), memory_blocks_.end(),
                                  [&](const MemoryBlock& b) { return b.linear == handle; });
  if (block == memory_blocks_.end()) {
    refuse(kInvalidHandle);
    trace_.line("dpmi-0502 handle=%08X -> cf=1 ax=%04X", handle, kInvalidHandle);
    return;
  }
  // The client's backing goes first, because it refers to memory that erasing the block releases.
  // Selectors covering the block stay allocated, but their pages are no longer backed.
  client_.remove(block->linear,
                 static_cast<std::uint32_t>((block->memory.size() + kPage - 1) / kPage * kPage));
  memory_blocks_.erase(block);
  succeed();
  descriptors_changed();
  trace_.line("dpmi-0502 handle=%08X -> cf=0", handle);
}

// Measures the gap before each block and the one after the last, which depends on dos_blocks_
// being ordered by segment. In a pool from 1000h to 2000h with 200h paragraphs taken at 1400h, the
// gaps are 400h and A00h, so the result is A00h.
std::uint16_t DpmiCalls::largest_dos_block() const {
  std::uint32_t largest = 0;
  std::uint32_t at = pool_.first_segment;
  for (const DosBlock& b : dos_blocks_) {
    largest = std::max<std::uint32_t>(largest, b.segment - at);
    at = b.segment + b.paragraphs;
  }
  largest = std::max<std::uint32_t>(largest, pool_.end_segment - at);
  return static_cast<std::uint16_t>(largest);
}

void DpmiCalls::allocate_dos_memory() {
  const std::uint16_t paragraphs = reg16(CpuRegister::ebx);
  // First fit among the gaps between the blocks handed out.
  std::uint32_t at = pool_.first_segment;
  // When the loop ends, at is the start of the chosen gap and next the block after it, or the end
  // of the list. Inserting before next later keeps the list ordered by segment.
  auto next = dos_blocks_.begin();
  for (; next != dos_blocks_.end(); ++next) {
    if (next->segment - at >= paragraphs) break;
    at = next->segment + next->paragraphs;
  }
  // Repeats the size test for the case where the loop ran off the end and the last gap has not
  // been measured. A request for zero paragraphs may stop the loop early but is refused here.
  const bool fits = paragraphs != 0 && pool_.end_segment - at >= paragraphs;
  std::optional<std::uint16_t> selector;
  if (fits) {
    // A paragraph is 16 bytes, so segment 1400h starts at linear 14000h, and 10h paragraphs give a
    // limit of FFh.
    selector = descriptors_.allocate(
        DescriptorTable::data(at << 4, std::uint32_t{paragraphs} * 16 - 1, false));
  }
  if (!selector) {
    const std::uint16_t error = fits ? kDescriptorUnavailable : kDosInsufficientMemory;
    const std::uint16_t largest = largest_dos_block();
    refuse(error);
    // The largest free size is reported for either error, so BX is overwritten even when memory
    // was available and only a descriptor was lacking.
    set16(CpuRegister::ebx, largest);
    trace_.line("dpmi-0100 paragraphs=%04X -> cf=1 ax=%04X largest=%04X", paragraphs, error,
                largest);
    return;
  }
  dos_blocks_.insert(next, DosBlock{static_cast<std::uint16_t>(at), paragraphs, *selector});
  set16(CpuRegister::eax, static_cast<std::uint16_t>(at));
  set16(CpuRegister::edx, *selector);
  succeed();
  descriptors_changed();
  trace_.line("dpmi-0100 paragraphs=%04X -> cf=0 segment=%04X sel=%04X", paragraphs, at, *selector);
}

void DpmiCalls::free_dos_memory() {
  const std::uint16_t selector = reg16(CpuRegister::edx);
  const auto block = std::find_if(dos_blocks_.begin(), dos_blocks_.end(),
                                  [&](const DosBlock& b) { return b.selector == selector; });
  if (block == dos_blocks_.end()) {
    // Not a selector of 0100h's: the host's check, before any DOS call.
    refuse(kInvalidSelector);
    trace_.line("dpmi-0101 sel=%04X -> cf=1 ax=%04X", selector, kInvalidSelector);
    return;
  }
  dos_blocks_.erase(block);
  // Goes to the table directly, because 0001h refuses selectors that belong to DOS blocks. The
  // refresh below then turns data segment registers still holding this selector to null.
  descriptors_.free(selector);
  succeed();
  descriptors_changed(selector);
  trace_.line("dpmi-0101 sel=%04X -> cf=0", selector);
}

void DpmiCalls::simulate_real_mode_interrupt() {
  const auto interrupt = static_cast<std::uint8_t>(reg(CpuRegister::ebx));
  const auto flags = static_cast<std::uint8_t>(reg(CpuRegister::ebx) >> 8);
  const std::uint16_t words = reg16(CpuRegister::ecx);
  const std::uint16_t es = reg16(CpuRegister::es);
  const std::uint32_t edi = reg(CpuRegister::edi);
  const auto refuse_with = [&](std::uint16_t error) {
    refuse(error);
    trace_.line("dpmi-0300 int=%02X es=%04X edi=%08X -> cf=1 ax=%04X", interrupt, es, edi, error);
  };
  // Only bit 0 of BH (reset the interrupt controller and A20) is defined.
  if ((flags & ~1u) != 0 || words > kMaxStackWords) return refuse_with(kInvalidValue);
  const SegmentDescriptor* d = descriptors_.find(es);
  if (d == nullptr) return refuse_with(kInvalidSelector);
  constexpr std::uint32_t kSize = sizeof(platform::RealModeRegs);
  // Tests the last byte of the register structure, in 64 bits so that a large EDI cannot wrap past
  // the limit check.
  if (std::uint64_t{edi} + kSize - 1 > d->limit) return refuse_with(kInvalidValue);
  // Being inside the segment does not mean being backed: the client returns an empty span if one
  // region does not hold the whole structure.
  const std::span<std::byte> block = client_.bytes(d->base + edi, kSize);
  if (block.empty()) return refuse_with(kInvalidValue);
  // The words to copy lie inside the stack segment, as the block inside ES.
  if (words != 0) {
    const SegmentDescriptor* stack = descriptors_.find(reg16(CpuRegister::ss));
    if (stack == nullptr) return refuse_with(kInvalidSelector);
    // ESP = FF0h with 8 words ends at FFFh, which a limit of FFFh still allows.
    if (std::uint64_t{reg(CpuRegister::esp)} + 2u * words - 1 > stack->limit) {
      return refuse_with(kInvalidValue);
    }
  }

  platform::RealModeRegs regs;
  // The handlers work on a local copy, since the program's structure may lie at any alignment. It
  // is written back after either branch, even when the machine reports a carry.
  std::memcpy(&regs, block.data(), kSize);
  bool carry = false;
  const bool dos = interrupt == 0x20 || interrupt == 0x21 || interrupt == 0x27;
  if (dos && real_mode_dos_) {
    // DOS is the program's machine's; its line is this host's, as the video BIOS's is the
    // machine's.
    const platform::RealModeRegs in = regs;
    // The carry DOS returns goes into bit 0 of the flags in the structure. The program's own carry
    // stays clear, because it tells whether 0300h itself worked, not whether the DOS function did.
    const bool dos_carry = real_mode_dos_(interrupt, regs);
    regs.flags = static_cast<std::uint16_t>((regs.flags & ~1u) | (dos_carry ? 1u : 0u));
    trace_.line("dpmi-0300 int=%02X eax=%08X ecx=%08X es=%04X edi=%08X -> cf=0 eax=%08X", interrupt,
                in.eax, in.ecx, in.es, in.edi, regs.eax);
  } else {
    // Here the machine's result becomes the program's carry, and AX is left as it was. DOS
    // interrupts come this way too when no DOS handler is set.
    carry = machine_.simulate_real_mode_interrupt(interrupt, regs);
  }
  std::memcpy(block.data(), &regs, kSize);
  cpu_.set_flag(Engine::kCarry, carry);
}

void DpmiCalls::version() {
  set16(CpuRegister::eax, 0x005A);  // 0.90
  // 32-bit programs, interrupts reflected to real mode; no virtual memory (bit 2).
  set16(CpuRegister::ebx, 0x0003);
  // Only CL is replaced; CH and the upper half of ECX keep the program's values.
  cpu_.set(CpuRegister::ecx, (reg(CpuRegister::ecx) & ~0xFFu) | 5);  // a Pentium
  set16(CpuRegister::edx, 0x0870);  // interrupt controllers at vectors 08h and 70h
  succeed();
  trace_.line("dpmi-0400 -> cf=0 ax=005A");
}

void DpmiCalls::map_physical() {
  const std::uint32_t physical = pair(reg(CpuRegister::ebx), reg(CpuRegister::ecx));
  const std::uint32_t size = pair(reg(CpuRegister::esi), reg(CpuRegister::edi));
  // The machine's host decides and traces; the program's processor then reaches the pages
  // that memory answers at, runs of them as one piece.
  const platform::PhysicalMapping m = machine_.map_physical(physical, size);
  if (m.carry) return refuse(kInvalidValue);
  const auto pages = static_cast<std::uint32_t>((std::uint64_t{size} + kPage - 1) / kPage);
  // The mapping is recorded even if no memory answers at some of its pages, so that
  // physical_memory_moved() can back them once something does.
  mappings_.push_back({m.linear, pages * kPage, physical});
  back_mapping(mappings_.back());
  set16(CpuRegister::ebx, static_cast<std::uint16_t>(m.linear >> 16));
  set16(CpuRegister::ecx, static_cast<std::uint16_t>(m.linear));
  succeed();
  descriptors_changed();
}

void DpmiCalls::physical_memory_moved(platform::PhysicalAddress physical, std::uint32_t size) {
  bool moved = false;
  for (const Mapping& m : mappings_) {
    // Skips mappings that do not overlap the moved range; touching ends do not count. For a move
    // of 10000h bytes at A0000h, a mapping starting at B0000h is left alone.
    if (std::uint64_t{m.physical} + m.size <= physical ||
        m.physical >= std::uint64_t{physical} + size) {
      continue;
    }
    // back_mapping() only adds, so the old backings, which refer to the memory that answered
    // before, have to be removed first.
    client_.remove(m.linear, m.size);
    back_mapping(m);
    moved = true;
  }
  // The processor's view is rebuilt once, after all affected mappings are backed again, and not at
  // all if none was touched.
  if (moved) descriptors_changed();
}

void DpmiCalls::back_mapping(const Mapping& m) {
  const std::uint32_t pages = m.size / kPage;
  std::optional<Backing> run;
  // The loop makes one pass beyond the last page. That pass finds no bytes, which hands the final
  // run to the client.
  for (std::uint32_t page = 0; page <= pages; ++page) {
    const std::uint64_t at = std::uint64_t{m.physical} + std::uint64_t{page} * kPage;
    std::span<std::byte> bytes;
    if (page < pages && at + kPage <= 0x100000000ull &&
        memory_.mapped(static_cast<std::uint32_t>(at), kPage)) {
      bytes = memory_.span(static_cast<std::uint32_t>(at), kPage);
    }
    // The ROM area stays read-only through a mapping as through every other view.
    const bool writable = at < kRomArea || at >= kConventionalSize;
    // A run grows only while the pages are equally writable and adjacent in host memory, since one
    // backing is a single span with a single writable flag. If the middle page of three has no
    // memory behind it, two backings result, the second at m.linear + 2 * kPage.
    if (run && !bytes.empty() && run->writable == writable &&
        run->memory.data() + run->memory.size() == bytes.data()) {
      run->memory = std::span(run->memory.data(), run->memory.size() + kPage);
      continue;
    }
    if (run) client_.add(*run);
    run.reset();
    if (!bytes.empty()) run = Backing{m.linear + page * kPage, bytes, writable, false};
  }
}

void DpmiCalls::free_physical() {
  const std::uint32_t linear = pair(reg(CpuRegister::ebx), reg(CpuRegister::ecx));
  // The machine decides first, so a refusal leaves the mapping and its backings in place.
  if (machine_.free_physical(linear)) return refuse(kInvalidLinearAddress);
  const auto m = std::find_if(mappings_.begin(), mappings_.end(),
                              [&](const Mapping& r) { return r.linear == linear; });
  if (m != mappings_.end()) {
    client_.remove(m->linear, m->size);
    mappings_.erase(m);
  }
  succeed();
  descriptors_changed();
}

void DpmiCalls::unsupported(std::uint16_t function) {
  trace_.line("dpmi-%04X bx=%04X cx=%04X dx=%04X -> cf=1 ax=%04X", function,
              reg16(CpuRegister::ebx), reg16(CpuRegister::ecx), reg16(CpuRegister::edx),
              kUnsupportedFunction);
  // BX, CX and DX come back unchanged.
  refuse(kUnsupportedFunction);
}

}  // namespace vpc
