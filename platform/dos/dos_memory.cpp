/*
 * Counts the DOS memory a program takes against a fixed budget, while the bytes come from the
 * host. AllocateMemory books the size, then ties the block to that machine's counter, and Release
 * gives the same size back. A non-empty block must therefore not outlive its machine.
 */
#include "platform/dos/dos_memory.h"

#include <new>

#include "platform/machine/machine.h"

namespace platform {

bool DosMemory::Take(size_t bytes, size_t available) {
    if (bytes > available) return false;
    used_ += bytes;
    return true;
}

}  // namespace platform

namespace dos {

namespace {

size_t Available(const platform::Machine& pc) {
    size_t free = platform::DosMemory::kFreeAtStart;
    const size_t ceiling = pc.heap.ceiling();
    // A ceiling of 400,000 leaves 189,824 of the 589,824 bytes; one at or above the total leaves
    // 0, not a wrapped size.
    if (ceiling != platform::Heap::kUnlimited) free = ceiling < free ? free - ceiling : 0;
    const size_t used = pc.dosMemory.used();
    return used < free ? free - used : 0;
}

}  // namespace

MemoryBlock::MemoryBlock(MemoryBlock&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(other.size_), memory_(other.memory_) {
    other.size_ = 0;
    // Without its counter the moved-from block gives nothing back when destroyed.
    other.memory_ = nullptr;
}

MemoryBlock& MemoryBlock::operator=(MemoryBlock&& other) noexcept {
    if (this != &other) {
        Release();
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        memory_ = other.memory_;
        other.size_ = 0;
        other.memory_ = nullptr;
    }
    return *this;
}

MemoryBlock::~MemoryBlock() {
    Release();
}

void MemoryBlock::Release() {
    if (memory_) memory_->Give(size_);
    bytes_.reset();
    size_ = 0;
    memory_ = nullptr;
}

size_t MaxMemoryBlock() {
    return Available(platform::Current());
}

platform::IoError AllocateMemory(size_t bytes, MemoryBlock& block) {
    // The old block goes first, so its bytes count as available for the new one.
    block = MemoryBlock{};
    platform::Machine& pc = platform::Current();
    if (!pc.dosMemory.Take(bytes, Available(pc))) return platform::IoError::InsufficientMemory;
    // The block is the machine's memory: the host gives it, or the DOS figure lied.
    std::unique_ptr<uint8_t[]> bytesTaken(new (std::nothrow) uint8_t[bytes ? bytes : 1]);
    if (!bytesTaken) {
        pc.dosMemory.Give(bytes);
        return platform::IoError::InsufficientMemory;
    }
    block.bytes_ = std::move(bytesTaken);
    // The size booked, even for 0 bytes, where the host gave one.
    block.size_ = bytes;
    block.memory_ = &pc.dosMemory;
    return platform::IoError::None;
}

}  // namespace dos
