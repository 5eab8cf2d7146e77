// The KVM handles: a VM with memory slots and one vCPU, run in real mode over a few bytes of
// code, each exit as the kernel reports it. Skipped where KVM cannot be used.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/vpc/bus/page_memory.h"
#include "platform/vpc/cpu/kvm.h"

namespace {

constexpr std::uint64_t kCode = 0x1000;
constexpr std::uint64_t kReadOnly = 0x2000;
constexpr std::uint64_t kNothing = 0x3000;

class KvmHandles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!vpc::kvm_unusable_reason().empty()) GTEST_SKIP() << vpc::kvm_unusable_reason();
  }

  // A vCPU in real mode at 0000:1000 over code, with a read-only page after it.
  void start(std::initializer_list<std::uint8_t> code) {
    vm_.emplace();
    std::memcpy(code_.data(), std::data(code), code.size());
    read_only_[0] = std::byte{0x5A};
    vm_->set_slot(0, kCode, code_, false);
    vm_->set_slot(1, kReadOnly, read_only_, true);
    vcpu_ = std::make_unique<vpc::KvmVcpu>(vm_->create_vcpu());
    kvm_sregs s = vcpu_->sregs();
    s.cs.base = 0;
    s.cs.selector = 0;
    s.ds = s.cs;
    s.ds.type = 3;
    vcpu_->set_sregs(s);
    kvm_regs r{};
    r.rip = kCode;
    r.rflags = 2;
    vcpu_->set_regs(r);
  }

  std::uint32_t next_exit() {
    vcpu_->run();
    return vcpu_->run_area().exit_reason;
  }

  std::optional<vpc::KvmVm> vm_;
  std::unique_ptr<vpc::KvmVcpu> vcpu_;
  vpc::PageMemory code_{0x1000};
  vpc::PageMemory read_only_{0x1000};
};

TEST_F(KvmHandles, PortsMemoryThatIsNotThereAndReadOnlyMemoryExitToTheCaller) {
  // mov al, 42h; out 80h, al; mov al, [2000h]; mov [2000h], al; mov al, [3000h]; hlt
  start({0xB0, 0x42, 0xE6, 0x80, 0xA0, 0x00, 0x20, 0xA2, 0x00, 0x20, 0xA0, 0x00, 0x30, 0xF4});
  ASSERT_EQ(next_exit(), KVM_EXIT_IO);
  kvm_run& run = vcpu_->run_area();
  EXPECT_EQ(run.io.direction, KVM_EXIT_IO_OUT);
  EXPECT_EQ(run.io.port, 0x80);
  EXPECT_EQ(run.io.size, 1);
  EXPECT_EQ(reinterpret_cast<std::uint8_t*>(&run)[run.io.data_offset], 0x42);
  // The read-only page reads as memory, and its write reaches the caller.
  ASSERT_EQ(next_exit(), KVM_EXIT_MMIO);
  EXPECT_TRUE(run.mmio.is_write);
  EXPECT_EQ(run.mmio.phys_addr, kReadOnly);
  EXPECT_EQ(run.mmio.data[0], 0x5A);
  ASSERT_EQ(next_exit(), KVM_EXIT_MMIO);
  EXPECT_FALSE(run.mmio.is_write);
  EXPECT_EQ(run.mmio.phys_addr, kNothing);
  EXPECT_EQ(run.mmio.len, 1u);
  run.mmio.data[0] = 0x77;
  ASSERT_EQ(next_exit(), KVM_EXIT_HLT);
  EXPECT_EQ(vcpu_->regs().rax & 0xFF, 0x77);
  EXPECT_EQ(vcpu_->regs().rip, kCode + 14);
}

TEST_F(KvmHandles, AClearedSlotIsNoLongerMemory) {
  start({0xA0, 0x00, 0x20, 0xF4, 0xA0, 0x00, 0x20, 0xF4});  // mov al, [2000h]; hlt; twice
  ASSERT_EQ(next_exit(), KVM_EXIT_HLT);
  EXPECT_EQ(vcpu_->regs().rax & 0xFF, 0x5A);
  vm_->clear_slot(1);
  ASSERT_EQ(next_exit(), KVM_EXIT_MMIO);
  EXPECT_EQ(vcpu_->run_area().mmio.phys_addr, kReadOnly);
}

TEST_F(KvmHandles, APendingInputCompletesWithoutRunningFurther) {
  start({0xE4, 0x60, 0xF4});  // in al, 60h; hlt
  ASSERT_EQ(next_exit(), KVM_EXIT_IO);
  kvm_run& run = vcpu_->run_area();
  reinterpret_cast<std::uint8_t*>(&run)[run.io.data_offset] = 0x1C;
  vcpu_->complete_pending();
  EXPECT_EQ(vcpu_->regs().rax & 0xFF, 0x1C);
  EXPECT_EQ(vcpu_->regs().rip, kCode + 2);
}

TEST(KvmHandlesRefused, ARefusedRequestNamesItAndTheKernelsReason) {
  if (!vpc::kvm_unusable_reason().empty()) GTEST_SKIP() << vpc::kvm_unusable_reason();
  vpc::KvmVm vm;
  vpc::PageMemory memory(0x1000);
  // Not page-aligned: the kernel refuses the slot.
  try {
    vm.set_slot(0, 0x1000, std::span<std::byte>(memory).subspan(16, 0x800), false);
    FAIL() << "the slot was taken";
  } catch (const vpc::KvmError& e) {
    EXPECT_STREQ(e.what(), "KVM refused a memory slot: Invalid argument");
  }
}

}  // namespace
