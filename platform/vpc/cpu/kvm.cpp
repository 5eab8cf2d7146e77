/*
 * Wraps KVM's ioctls in handles that own their descriptors and the mapped run area. Control starts
 * at the device, which yields a VM, which yields a vCPU; memory slots belong to the VM, and
 * registers and CPUID to the vCPU. A caller fills slots and registers, enters the guest, then
 * reads the exit from the run area. The two probes at the end go through the same steps and keep
 * their answer for the life of the process.
 */
#include "platform/vpc/cpu/kvm.h"

#include "platform/vpc/bus/page_memory.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>
#include <vector>

namespace vpc {
namespace {

// Reads errno, so it must be called before anything else can overwrite the failing call's value.
[[noreturn]] void refused(const char* what) {
  throw KvmError(std::string("KVM refused ") + what + ": " + std::strerror(errno));
}

// An ioctl, retried when a signal interrupts it before it did anything.
template <typename... Argument>
int request(int fd, unsigned long code, Argument... argument) {
  int result;
  do {
    result = ioctl(fd, code, argument...);
  } while (result < 0 && errno == EINTR);
  return result;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  // -1 marks an empty handle; 0 is a valid descriptor and is closed like the rest.
  if (fd_ >= 0) close(fd_);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its number.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

KvmVcpu::KvmVcpu(FileDescriptor fd, std::size_t run_size)
    : fd_(std::move(fd)), run_size_(run_size) {
  void* p = mmap(nullptr, run_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
  // The destructor does not run when this throws, but fd_ is already constructed and closes
  // itself.
  if (p == MAP_FAILED) refused("mapping the vCPU's run area");
  run_ = static_cast<kvm_run*>(p);
}

KvmVcpu::~KvmVcpu() {
  if (run_ != nullptr) munmap(run_, run_size_);
}

KvmVcpu::KvmVcpu(KvmVcpu&& other) noexcept
    : fd_(std::move(other.fd_)),
      run_(std::exchange(other.run_, nullptr)),
      run_size_(other.run_size_) {}

void KvmVcpu::run() {
  // Not request(): its retry on EINTR would go straight back into the guest, and the caller would
  // not see the signal.
  if (ioctl(fd_.get(), KVM_RUN, 0) == 0) return;
  if (errno == EINTR) {
    run_->exit_reason = KVM_EXIT_INTR;
    return;
  }
  refused("running the guest");
}

void KvmVcpu::complete_pending() {
  // With immediate_exit set, KVM_RUN finishes the pending access and returns EINTR before any
  // guest code runs, so EINTR counts as success below. The flag must be cleared again, or the next
  // run() would return at once.
  run_->immediate_exit = 1;
  const int result = ioctl(fd_.get(), KVM_RUN, 0);
  const int error = errno;
  run_->immediate_exit = 0;
  if (result == 0 || error == EINTR) return;
  errno = error;
  refused("completing an access");
}

kvm_regs KvmVcpu::regs() const {
  kvm_regs r{};
  if (request(fd_.get(), KVM_GET_REGS, &r) < 0) refused("reading the registers");
  return r;
}

void KvmVcpu::set_regs(const kvm_regs& r) {
  if (request(fd_.get(), KVM_SET_REGS, &r) < 0) refused("setting the registers");
}

kvm_sregs KvmVcpu::sregs() const {
  kvm_sregs s{};
  if (request(fd_.get(), KVM_GET_SREGS, &s) < 0) refused("reading the system registers");
  return s;
}

void KvmVcpu::set_sregs(const kvm_sregs& s) {
  if (request(fd_.get(), KVM_SET_SREGS, &s) < 0) refused("setting the system registers");
}

void KvmVcpu::set_cpuid(std::span<const kvm_cpuid_entry2> entries) {
  // kvm_cpuid2 ends in a flexible array: the header and the entries in one buffer.
  std::vector<std::byte> buffer(sizeof(kvm_cpuid2) + entries.size_bytes());
  kvm_cpuid2 header{};
  // The kernel reads as many entries as nent says. Three entries make a buffer of 8 + 3 * 40 = 128
  // bytes.
  header.nent = static_cast<std::uint32_t>(entries.size());
  std::memcpy(buffer.data(), &header, sizeof header);
  std::memcpy(buffer.data() + sizeof header, entries.data(), entries.size_bytes());
  if (request(fd_.get(), KVM_SET_CPUID2, buffer.data()) < 0) refused("setting CPUID");
}

KvmVm::KvmVm() {
  device_ = FileDescriptor(open("/dev/kvm", O_RDWR | O_CLOEXEC));
  if (device_.get() < 0) {
    throw KvmError(std::string("/dev/kvm cannot be opened: ") + std::strerror(errno));
  }
  if (request(device_.get(), KVM_GET_API_VERSION, 0) != KVM_API_VERSION) {
    throw KvmError("/dev/kvm speaks another API version than " + std::to_string(KVM_API_VERSION));
  }
  const auto has = [&](int capability) {
    return request(device_.get(), KVM_CHECK_EXTENSION, capability) > 0;
  };
  if (!has(KVM_CAP_READONLY_MEM)) throw KvmError("KVM here has no read-only memory");
  if (!has(KVM_CAP_IMMEDIATE_EXIT)) throw KvmError("KVM here has no immediate exit");
  const int slots = request(device_.get(), KVM_CHECK_EXTENSION, KVM_CAP_NR_MEMSLOTS);
  // Slot numbers run from 0 to slots_ - 1; 32 is assumed when the kernel gives no count.
  slots_ = slots > 0 ? static_cast<std::uint32_t>(slots) : 32;
  const int run_size = request(device_.get(), KVM_GET_VCPU_MMAP_SIZE, 0);
  if (run_size <= 0) refused("the size of the run area");
  run_size_ = static_cast<std::size_t>(run_size);
  vm_ = FileDescriptor(request(device_.get(), KVM_CREATE_VM, 0));
  // errno still holds the ioctl's error here: moving a handle of -1 into an empty one closes
  // nothing.
  if (vm_.get() < 0) refused("creating a virtual machine");
}

void KvmVm::set_slot(std::uint32_t slot, std::uint64_t physical, std::span<std::byte> memory,
                     bool read_only) {
  kvm_userspace_memory_region region{};
  region.slot = slot;
  region.flags = read_only ? KVM_MEM_READONLY : 0;
  region.guest_phys_addr = physical;
  region.memory_size = memory.size();
  // KVM uses these pages in place, so the memory must stay allocated at this address while the
  // slot is set.
  region.userspace_addr = reinterpret_cast<std::uintptr_t>(memory.data());
  if (request(vm_.get(), KVM_SET_USER_MEMORY_REGION, &region) < 0) refused("a memory slot");
}

void KvmVm::clear_slot(std::uint32_t slot) {
  kvm_userspace_memory_region region{};
  region.slot = slot;
  // A region whose memory_size is 0 tells KVM to delete the slot.
  if (request(vm_.get(), KVM_SET_USER_MEMORY_REGION, &region) < 0) {
    refused("removing a memory slot");
  }
}

void KvmVm::set_tss_address(std::uint32_t physical) {
  if (request(vm_.get(), KVM_SET_TSS_ADDR, static_cast<unsigned long>(physical)) < 0) {
    refused("the TSS address");
  }
}

KvmVcpu KvmVm::create_vcpu() {
  FileDescriptor fd(request(vm_.get(), KVM_CREATE_VCPU, 0));
  if (fd.get() < 0) refused("creating a vCPU");
  return KvmVcpu(std::move(fd), run_size_);
}

bool kvm_runs_natively() {
  static const bool native = [] {
    if (!kvm_unusable_reason().empty()) return false;
    try {
      KvmVm vm;
      PageMemory memory(0x1000);
      // mov ecx, 1024; dec ecx; jnz $-1; hlt, flat 32-bit protected mode
      constexpr std::uint8_t kLoop[] = {0xB9, 0x00, 0x04, 0x00, 0x00, 0x49, 0x75, 0xFD, 0xF4};
      std::memcpy(memory.data(), kLoop, sizeof kLoop);
      vm.set_slot(0, 0, memory, false);
      KvmVcpu vcpu = vm.create_vcpu();
      kvm_sregs s = vcpu.sregs();
      // Setting the segments' cached fields directly needs no descriptor table in guest memory.
      // Type 11 is readable code, type 3 writable data, both marked accessed.
      kvm_segment code{};
      code.limit = 0xFFFFFFFF;
      code.selector = 8;
      code.type = 11;
      code.present = 1;
      code.db = 1;
      code.s = 1;
      code.g = 1;
      kvm_segment data = code;
      data.selector = 16;
      data.type = 3;
      s.cs = code;
      s.ds = s.es = s.fs = s.gs = s.ss = data;
      // Protection on and paging off, so linear addresses equal physical ones and RIP 0 is the
      // loop's first byte in slot 0.
      s.cr0 = 0x11;
      vcpu.set_sregs(s);
      kvm_regs r{};
      // Bit 1 of the flags is always set on x86; interrupts stay disabled.
      r.rflags = 2;
      vcpu.set_regs(r);
      const auto start = std::chrono::steady_clock::now();
      // Runs 1 + 1024 * 2 + 1 = 2050 instructions; the HLT exit checked below shows that the loop
      // reached its end.
      vcpu.run();
      const auto took = std::chrono::steady_clock::now() - start;
      // Natively the loop and the entry take microseconds; KVM's instruction emulator takes
      // milliseconds (1.4 ms on the host it was seen on).
      return vcpu.run_area().exit_reason == KVM_EXIT_HLT && took < std::chrono::microseconds(500);
    } catch (const KvmError&) {
      return false;
    }
  }();
  return native;
}

const std::string& kvm_unusable_reason() {
  static const std::string reason = [] {
    try {
      KvmVm vm;
      // A vCPU is made as well, since its creation or the mapping of its run area can be refused
      // after the VM was granted.
      vm.create_vcpu();
      return std::string();
    } catch (const KvmError& e) {
      return std::string(e.what());
    }
  }();
  return reason;
}

}  // namespace vpc
