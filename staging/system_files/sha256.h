#pragma once
// SHA-256 (FIPS 180-4), fed in pieces of any size: the digest that tells a copy of ours from a file
// someone else put in the system folder since, whatever became of the launcher folder it came from.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vantrel {

class Sha256 {
public:
    Sha256();
    void feed(const char* data, std::size_t size);
    // The 32 bytes of the digest of everything fed; the digest is finished by this call.
    std::string finish();

private:
    void blocks(const unsigned char* data, std::size_t count);

    std::array<std::uint32_t, 8> state_;
    std::array<unsigned char, 64> partial_;
    std::size_t used_ = 0;
    std::uint64_t length_ = 0;
};

}  // namespace vantrel
