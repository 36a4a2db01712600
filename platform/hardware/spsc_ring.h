// A fixed ring between one producer thread and one consumer thread, without locks: neither side
// ever waits for the other. Push fails when the ring is full, Pop when it is empty.
#pragma once
#include <array>
#include <atomic>
#include <cstddef>

namespace platform {

template <typename T, size_t N>
class SpscRing {
    static_assert(N >= 2 && (N & (N - 1)) == 0, "a power of two");

  public:
    // Producer.
    bool Push(const T& value) {
        const size_t tail = tail_.load(std::memory_order_relaxed);
        if (tail - head_.load(std::memory_order_acquire) == N) return false;
        slots_[tail % N] = value;
        tail_.store(tail + 1, std::memory_order_release);
        return true;
    }
    bool Full() const {
        return tail_.load(std::memory_order_relaxed) - head_.load(std::memory_order_acquire) == N;
    }

    // Consumer.
    const T* Peek() const {
        const size_t head = head_.load(std::memory_order_relaxed);
        if (head == tail_.load(std::memory_order_acquire)) return nullptr;
        return &slots_[head % N];
    }
    void Drop() {
        head_.store(head_.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    }
    bool Pop(T& value) {
        const T* front = Peek();
        if (!front) return false;
        value = *front;
        Drop();
        return true;
    }

  private:
    std::array<T, N> slots_{};
    alignas(64) std::atomic<size_t> head_{0};
    alignas(64) std::atomic<size_t> tail_{0};
};

}  // namespace platform
