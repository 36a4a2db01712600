/*
 * Books heap bytes against the current machine's ceiling: Allocate takes them before getting
 * memory, and the Block gives them back when destroyed or overwritten.
 */
#include "platform/dos/heap.h"

#include "platform/machine/fatal.h"
#include "platform/machine/machine.h"

namespace platform {

bool Heap::Take(size_t bytes) {
    if (bytes > Available()) return false;
    used_ += bytes;
    return true;
}

// Stops at zero where size_t would wrap: with 10 used, giving 16 leaves 0.
void Heap::Give(size_t bytes) { used_ = bytes > used_ ? 0 : used_ - bytes; }

}  // namespace platform

namespace heap {

Block::Block(Block&& other) noexcept
    : bytes_(std::move(other.bytes_)), size_(other.size_), heap_(other.heap_) {
    other.size_ = 0;
    // Without a heap the moved-from block gives nothing back, so the bytes are not returned twice.
    other.heap_ = nullptr;
}

Block& Block::operator=(Block&& other) noexcept {
    if (this != &other) {
        if (heap_) heap_->Give(size_);
        bytes_ = std::move(other.bytes_);
        size_ = other.size_;
        heap_ = other.heap_;
        other.size_ = 0;
        other.heap_ = nullptr;
    }
    return *this;
}

Block::~Block() {
    if (heap_) heap_->Give(size_);
}

Block Allocate(size_t bytes, const std::source_location& where) {
    platform::Heap& heap = platform::Current().heap;
    if (!heap.Take(bytes)) throw platform::FatalError(platform::IoError::HeapOverflow, where);
    Block block;
    // A zero-byte block still gets one byte, so data() is not null.
    block.bytes_ = std::make_unique<uint8_t[]>(bytes ? bytes : 1);
    block.size_ = bytes;
    block.heap_ = &heap;
    return block;
}

size_t MaxAvail() { return platform::Current().heap.Available(); }

}  // namespace heap
