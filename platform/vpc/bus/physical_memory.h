// The physical address space: conventional memory, the VGA window and the adapter's linear
// frame buffer. Every access names a range; one that is not wholly inside one region faults.
// Changes are transactions (Change): the regions are all moved first, then every listener is
// told what answers in the ranges that changed, so that no listener depends on another's turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/services.h"
#include "platform/vpc/bus/memory_listener.h"
#include "platform/vpc/bus/memory_map.h"
#include "platform/vpc/bus/page_memory.h"

namespace vpc {

class PhysicalMemory {
 public:
  PhysicalMemory();

  PhysicalMemory(const PhysicalMemory&) = delete;
  PhysicalMemory& operator=(const PhysicalMemory&) = delete;

  // One change of the map, made whole at commit(): its steps in order, then the listeners.
  class [[nodiscard]] Change {
   public:
    explicit Change(PhysicalMemory& memory) : memory_(memory) {}
    // Places device memory at a physical address (the VGA window, a linear frame buffer),
    // instead of any region of the same base.
    Change& attach(std::string name, platform::PhysicalAddress base, std::span<std::byte> memory);
    Change& detach(platform::PhysicalAddress base);
    // Every region based inside [base, base + size) goes.
    Change& detach_inside(platform::PhysicalAddress base, std::uint32_t size);
    void commit();

   private:
    struct Range {
      std::uint64_t first, end;
    };
    void touched(std::uint64_t first, std::uint64_t end);
    PhysicalMemory& memory_;
    std::vector<Range> ranges_;  // what the steps changed, for the listeners
  };
  Change change() { return Change(*this); }
  // Each a change of its own.
  void attach(std::string name, platform::PhysicalAddress base, std::span<std::byte> memory) {
    change().attach(std::move(name), base, memory).commit();
  }
  void detach(platform::PhysicalAddress base) { change().detach(base).commit(); }
  void detach_inside(platform::PhysicalAddress base, std::uint32_t size) {
    change().detach_inside(base, size).commit();
  }

  // Told every change from now on, for as long as the Listening is kept; at once, the map as
  // it is (its maps and a commit).
  class Listening {
   public:
    Listening() = default;
    Listening(Listening&& other) noexcept { *this = std::move(other); }
    Listening& operator=(Listening&& other) noexcept;
    ~Listening() { end(); }

   private:
    friend class PhysicalMemory;
    Listening(PhysicalMemory* memory, MemoryListener* listener)
        : memory_(memory), listener_(listener) {}
    void end();
    PhysicalMemory* memory_ = nullptr;
    MemoryListener* listener_ = nullptr;
  };
  [[nodiscard]] Listening listen(MemoryListener& listener);

  // What answers in [base, base + size), in ascending pieces: device regions, conventional
  // memory between them. Where device regions overlap, the lower base's piece answers.
  struct Piece {
    platform::PhysicalAddress base;
    std::span<std::byte> memory;
  };
  std::vector<Piece> pieces(platform::PhysicalAddress base, std::uint64_t size);

  // The bytes of [address, address + size), or a Fault naming the address.
  std::span<std::byte> span(platform::PhysicalAddress address, std::uint32_t size);
  // Whether [address, address + size) lies inside one region.
  bool mapped(platform::PhysicalAddress address, std::uint32_t size);

  std::span<std::byte> conventional() { return ram_; }

  std::uint8_t read8(platform::PhysicalAddress a) {
    return std::to_integer<std::uint8_t>(span(a, 1)[0]);
  }
  std::uint16_t read16(platform::PhysicalAddress a);
  void write8(platform::PhysicalAddress a, std::uint8_t v) { span(a, 1)[0] = std::byte{v}; }
  void write16(platform::PhysicalAddress a, std::uint16_t v);

 private:
  struct Region {
    std::string name;
    platform::PhysicalAddress base;
    std::span<std::byte> memory;
  };
  std::optional<std::span<std::byte>> locate(platform::PhysicalAddress address, std::uint32_t size);

  void tell(MemoryListener& listener, std::uint64_t first, std::uint64_t end);

  PageMemory ram_;
  std::vector<Region> regions_;  // devices first: they shadow conventional memory
  std::vector<MemoryListener*> listeners_;
};

}  // namespace vpc
