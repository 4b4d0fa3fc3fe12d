#pragma once
// A digest of a file's bytes that only the holder of its random key can predict. Taken as
// the launcher writes a file and again over the file once it is held, it tells whether any
// other program changed the file in between, for the cost of reading it once.
#include <array>
#include <cstddef>
#include <cstdint>

namespace vantrel {

// NH over 1 KiB blocks (the hash of UMAC), the blocks' results and the length then combined
// by a polynomial modulo 2^61 - 1 under a second key. Fed in pieces of any size, with the
// same value whatever the pieces; fixed memory, linear time.
// A program that never sees the key makes another input below 64 GiB pass with chance below 2^-31 a try.
class KeyedDigest {
public:
    static constexpr std::size_t kBlockSize = 1024;
    // A block's worth for NH, then eight bytes for the polynomial.
    static constexpr std::size_t kKeySize = kBlockSize + 8;
    using Key = std::array<unsigned char, kKeySize>;

    explicit KeyedDigest(const Key& key);

    void feed(const char* data, std::size_t size);
    // The digest of everything fed so far.
    std::uint64_t value() const;

private:
    void absorb(const unsigned char* block);

    alignas(16) std::array<std::uint32_t, kBlockSize / 4> nhKey_;
    std::uint64_t polyKey_;
    std::uint64_t poly_ = 0;
    std::uint64_t length_ = 0;
    std::array<unsigned char, kBlockSize> partial_;
    std::size_t used_ = 0;  // bytes in partial_
};

}  // namespace vantrel
