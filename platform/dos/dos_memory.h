// Conventional memory as DOS hands it out (int 21h AH=48h/49h), apart from the program's heap:
// what a program takes from DOS directly, as the module player does for its module. The machine
// is a 640 KB PC with DOS and its drivers loaded; a program whose heap has a ceiling leaves the
// rest to DOS, one without one still sees it all, so programs that never bound their heap work.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/machine/fatal.h"

namespace platform {

class DosMemory {
  public:
    static constexpr size_t kFreeAtStart = 589'824;  // 640 KB less 64 KB of DOS and drivers

    size_t used() const { return used_; }
    bool Take(size_t bytes, size_t available);
    void Give(size_t bytes) { used_ -= bytes; }

  private:
    size_t used_ = 0;
};

}  // namespace platform

namespace dos {

// A block of DOS memory, given back when it goes.
class MemoryBlock {
  public:
    MemoryBlock() = default;
    MemoryBlock(MemoryBlock&& other) noexcept;
    MemoryBlock& operator=(MemoryBlock&& other) noexcept;
    ~MemoryBlock();
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }

  private:
    friend platform::IoError AllocateMemory(size_t, MemoryBlock&);
    void Release();
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
    platform::DosMemory* memory_ = nullptr;
};

// The largest block DOS could give now.
size_t MaxMemoryBlock();
// Error 8 (insufficient memory) when the block does not fit; `block` is then empty.
platform::IoError AllocateMemory(size_t bytes, MemoryBlock& block);

}  // namespace dos
