#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace kt1 {

// The 32-byte ring the links append to. At most 31 bytes are unread; equal indices mean empty.
class ReceiveRing {
  public:
    static constexpr int kSize = 32;
    static constexpr int kMask = kSize - 1;
    static constexpr int kCapacity = kSize - 1;

    // Stores the byte at the write index. The caller keeps within kCapacity.
    void putrx(uint8_t b) {
        storage_[static_cast<size_t>(write_)] = b;
        write_ = (write_ + 1) & kMask;
    }
    // Stores n bytes (n within what kCapacity leaves room for).
    void putrx(const uint8_t* bytes, int n) {
        // At most two copies: up to the end of the storage, then from its start.
        const int first = std::min(n, kSize - write_);
        std::memcpy(storage_.data() + write_, bytes, static_cast<size_t>(first));
        std::memcpy(storage_.data(), bytes + first, static_cast<size_t>(n - first));
        write_ = (write_ + n) & kMask;
    }
    int unread() const { return (write_ - read_) & kMask; }
    bool full() const { return unread() == kCapacity; }
    // The unread byte at this offset from the read index.
    uint8_t at(int offset) const { return storage_[static_cast<size_t>((read_ + offset) & kMask)]; }
    void advance(int n) { read_ = (read_ + n) & kMask; }
    int readIndex() const { return read_; }
    int writeIndex() const { return write_; }

  private:
    std::array<uint8_t, kSize> storage_{};
    int write_ = 0;
    int read_ = 0;
};

}  // namespace kt1
