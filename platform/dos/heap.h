// The program's heap: accounting with a ceiling. A block that does not fit ends the program with
// run-time error 203, as the original's heap did.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <source_location>

namespace platform {

class Heap {
public:
    static constexpr size_t kUnlimited = SIZE_MAX;
    void SetCeiling(size_t bytes) { ceiling_ = bytes; }
    size_t ceiling() const { return ceiling_; }
    size_t used() const { return used_; }
    size_t Available() const { return ceiling_ - used_; }
    bool Take(size_t bytes);  // false when it does not fit
    void Give(size_t bytes);

private:
    size_t ceiling_ = kUnlimited;
    size_t used_ = 0;
};

}  // namespace platform

namespace heap {

// A block of the heap, given back when it goes.
class Block {
public:
    Block() = default;
    Block(Block&&) noexcept;
    Block& operator=(Block&&) noexcept;
    ~Block();
    uint8_t* data() { return bytes_.get(); }
    const uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    friend Block Allocate(size_t, const std::source_location&);
    std::unique_ptr<uint8_t[]> bytes_;
    size_t size_ = 0;
    platform::Heap* heap_ = nullptr;
};

// Zero-filled; ends the program with 203 when it does not fit.
Block Allocate(size_t bytes, const std::source_location& where = std::source_location::current());
size_t MaxAvail();

}  // namespace heap
