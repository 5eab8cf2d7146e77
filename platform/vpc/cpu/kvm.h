// The kernel's virtual machines (/dev/kvm) as owned handles: the device, one VM with its memory
// slots, and its vCPU with the shared run area. Every request's result is checked; a refusal is
// a KvmError naming the request and the kernel's reason.
#pragma once

#include <linux/kvm.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>

namespace vpc {

// Why KVM cannot run the program here (its device missing or refused), or empty when it can:
// found once per process by making a VM.
const std::string& kvm_unusable_reason();

// Whether KVM runs the program's code natively here: where the host has no virtualization
// hardware, KVM's own instruction emulator runs it, far slower than the emulator here. Found
// once per process by timing a short loop.
bool kvm_runs_natively();

class KvmError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file descriptor, closed with its owner.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor();
  FileDescriptor(FileDescriptor&& other) noexcept;
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

class KvmVcpu {
 public:
  KvmVcpu(FileDescriptor fd, std::size_t run_size);
  ~KvmVcpu();
  KvmVcpu(KvmVcpu&& other) noexcept;
  KvmVcpu(const KvmVcpu&) = delete;
  KvmVcpu& operator=(const KvmVcpu&) = delete;

  // Enters the guest until it exits; the reason is in run_area(). A signal that interrupts the
  // entry is the exit KVM_EXIT_INTR.
  void run();
  // Finishes an exit's pending port or memory access (the data put in the run area for an
  // input) without running further.
  void complete_pending();
  kvm_run& run_area() { return *run_; }

  kvm_regs regs() const;
  void set_regs(const kvm_regs& regs);
  kvm_sregs sregs() const;
  void set_sregs(const kvm_sregs& sregs);
  void set_cpuid(std::span<const kvm_cpuid_entry2> entries);

 private:
  FileDescriptor fd_;
  kvm_run* run_ = nullptr;
  std::size_t run_size_ = 0;
};

class KvmVm {
 public:
  // Opens /dev/kvm and makes a VM; KvmError when the device is missing, refused or lacks what
  // the engine needs (read-only memory, immediate exits).
  KvmVm();

  // Guest-physical [physical, physical + memory.size()) backed by memory, page-aligned; a slot
  // set again replaces what it held. clear_slot removes it.
  void set_slot(std::uint32_t slot, std::uint64_t physical, std::span<std::byte> memory,
                bool read_only);
  void clear_slot(std::uint32_t slot);
  std::uint32_t slots() const { return slots_; }

  // Guest-physical pages the processor may use for itself where the hardware needs them.
  void set_tss_address(std::uint32_t physical);
  KvmVcpu create_vcpu();

 private:
  FileDescriptor device_;
  FileDescriptor vm_;
  std::uint32_t slots_ = 0;
  std::size_t run_size_ = 0;
};

}  // namespace vpc
