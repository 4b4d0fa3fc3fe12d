#include "staging/relocation/keyed_digest.h"

#include <algorithm>
#include <cstring>

// SSE2 is there wherever the launcher runs: on every x86-64 processor, and the i686 build
// asks for it.
#include <emmintrin.h>

namespace vantrel {

namespace {

constexpr std::uint64_t kPrime = (std::uint64_t{1} << 61) - 1;
constexpr std::size_t kWords = KeyedDigest::kBlockSize / 4;

std::uint64_t product(std::uint32_t a, std::uint32_t b) { return std::uint64_t{a} * b; }

// a * b modulo 2^61 - 1 for a and b below 2^61, in 32-bit products, which every x86 has.
std::uint64_t multiplyModPrime(std::uint64_t a, std::uint64_t b) {
    const auto a0 = static_cast<std::uint32_t>(a), a1 = static_cast<std::uint32_t>(a >> 32);
    const auto b0 = static_cast<std::uint32_t>(b), b1 = static_cast<std::uint32_t>(b >> 32);
    const std::uint64_t low = product(a0, b0);
    const std::uint64_t middle = product(a0, b1) + product(a1, b0);  // below 2^62
    const std::uint64_t high = product(a1, b1);                      // below 2^58
    // 2^61 is 1 and 2^64 is 8 modulo the prime.
    std::uint64_t sum = (low & kPrime) + (low >> 61) + ((middle & ((std::uint64_t{1} << 29) - 1)) << 32) +
                        (middle >> 29) + (high << 3);
    sum = (sum & kPrime) + (sum >> 61);
    return sum >= kPrime ? sum - kPrime : sum;
}

// NH: the words plus the key's, multiplied in pairs, the products summed modulo 2^64. Words
// are read in the machine's own order: a digest is only compared with one taken on the same
// machine. Two pairs a pmuludq, in two chains so that no multiply waits for the one before;
// on a processor about three times as fast as 32-bit scalar code (the reverse under qemu,
// which calls a helper for each pmuludq).
std::uint64_t nh(const unsigned char* block, const std::uint32_t* key) {
    __m128i sum0 = _mm_setzero_si128(), sum1 = _mm_setzero_si128();
    for (std::size_t i = 0; i < kWords; i += 8, block += 32) {
        const __m128i s0 = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(key + i)));
        const __m128i s1 = _mm_add_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(key + i + 4)));
        // Each 64-bit lane: its low word times its high word.
        sum0 = _mm_add_epi64(sum0, _mm_mul_epu32(s0, _mm_srli_epi64(s0, 32)));
        sum1 = _mm_add_epi64(sum1, _mm_mul_epu32(s1, _mm_srli_epi64(s1, 32)));
    }
    const __m128i sum = _mm_add_epi64(sum0, sum1);
    std::uint64_t result;
    _mm_storel_epi64(reinterpret_cast<__m128i*>(&result), _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum)));
    return result;
}

// One step of Horner's rule, for a coefficient below 2^32.
std::uint64_t hornerStep(std::uint64_t poly, std::uint64_t key, std::uint64_t coefficient) {
    const std::uint64_t next = multiplyModPrime(poly, key) + coefficient;
    return next >= kPrime ? next - kPrime : next;
}

// Each 64-bit value as two coefficients below 2^32, so that none is reduced away.
std::uint64_t hornerStep64(std::uint64_t poly, std::uint64_t key, std::uint64_t value) {
    return hornerStep(hornerStep(poly, key, value >> 32), key, value & 0xFFFFFFFF);
}

}  // namespace

KeyedDigest::KeyedDigest(const Key& key) {
    std::memcpy(nhKey_.data(), key.data(), kBlockSize);
    std::uint64_t polyKey;
    std::memcpy(&polyKey, key.data() + kBlockSize, sizeof polyKey);
    polyKey_ = (polyKey & kPrime) % kPrime;
}

void KeyedDigest::feed(const char* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    length_ += size;
    if (used_ > 0) {
        const std::size_t part = std::min(size, kBlockSize - used_);
        std::copy_n(bytes, part, partial_.data() + used_);
        used_ += part;
        bytes += part;
        size -= part;
        if (used_ < kBlockSize) return;
        absorb(partial_.data());
        used_ = 0;
    }
    // Whole blocks straight from the caller's buffer: the relocation hands over 64 KB.
    for (; size >= kBlockSize; bytes += kBlockSize, size -= kBlockSize) absorb(bytes);
    std::copy_n(bytes, size, partial_.data());
    used_ = size;
}

void KeyedDigest::absorb(const unsigned char* block) {
    poly_ = hornerStep64(poly_, polyKey_, nh(block, nhKey_.data()));
}

std::uint64_t KeyedDigest::value() const {
    std::uint64_t poly = poly_;
    if (used_ > 0) {
        // A short last block is padded with zeros; the length, fed last, tells it from a
        // longer input that really ends in zeros.
        std::array<unsigned char, kBlockSize> last{};
        std::copy_n(partial_.data(), used_, last.data());
        poly = hornerStep64(poly, polyKey_, nh(last.data(), nhKey_.data()));
    }
    return hornerStep64(poly, polyKey_, length_);
}

}  // namespace vantrel
