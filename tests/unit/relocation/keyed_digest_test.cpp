// The keyed digest against a plain reference of its definition, its indifference to how
// the bytes arrive, the changes it must see; and the relocation that it vouches for.
#include "staging/relocation/keyed_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fake_host.h"
#include "staging/relocation/held_relocation.h"

namespace vantrel {
namespace {

// A residue below this prime is below 2^61, so doubling one or adding two of them stays under 2^62
// and cannot overflow 64 bits.
constexpr std::uint64_t kPrime = (std::uint64_t{1} << 61) - 1;

// The same seed gives the same key on each run, so a failing case can be repeated. The cast keeps
// the low eight bits of each draw.
KeyedDigest::Key randomKey(unsigned seed) {
    std::mt19937 random(seed);
    KeyedDigest::Key key;
    for (unsigned char& b : key) b = static_cast<unsigned char>(random());
    return key;
}

// The text may hold zero bytes and bytes above 0x7F, so its length has to come from size(), not
// from a terminator.
std::string randomText(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string text(size, '\0');
    for (char& c : text) c = static_cast<char>(random());
    return text;
}

// Feeds the text in a single call, which gives the value that the piecewise feeding below is
// measured against.
std::uint64_t digestOf(const KeyedDigest::Key& key, const std::string& text) {
    KeyedDigest digest(key);
    digest.feed(text.data(), text.size());
    return digest.value();
}

// The definition done the slow, obvious way: bit by bit modular multiplication, whole
// blocks copied and padded, the words read little-endian.
std::uint64_t multiplyByDoubling(std::uint64_t a, std::uint64_t b) {
    std::uint64_t result = 0;
    // Starts at bit 60 because b is below 2^61. Each turn doubles the result and adds a where b
    // has a one: for a = 3 and b = 5 (binary 101) it goes 3, then 6, then 12 + 3 = 15.
    for (int bit = 60; bit >= 0; --bit) {
        result = (result * 2) % kPrime;
        if ((b >> bit) & 1) result = (result + a) % kPrime;
    }
    return result;
}

std::uint32_t littleEndian(const unsigned char* p) {
    // The casts come before the shifts because a byte promotes to int, where a large top byte
    // shifted by 24 would run into the sign bit. Bytes 01 02 03 04 give 0x04030201.
    return p[0] | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

// The first kBlockSize key bytes are added to the words of every block; the eight after them make
// the key of the polynomial. An empty text has no blocks, leaves only two zero length coefficients
// and so gives 0 under any key.
std::uint64_t referenceDigest(const KeyedDigest::Key& key, const std::string& text) {
    std::uint64_t polyKey = 0;
    // Going from byte 7 down to byte 0 leaves byte 0 lowest, which reads the eight bytes as
    // little-endian.
    for (int i = 7; i >= 0; --i) polyKey = polyKey << 8 | key[KeyedDigest::kBlockSize + i];
    // The mask keeps 61 bits, whose largest value is the prime itself; the remainder turns that
    // one value into 0.
    polyKey = (polyKey & kPrime) % kPrime;
    std::vector<std::uint64_t> coefficients;
    for (std::size_t start = 0; start < text.size(); start += KeyedDigest::kBlockSize) {
        std::string block = text.substr(start, KeyedDigest::kBlockSize);
        block.resize(KeyedDigest::kBlockSize, '\0');
        const auto* m = reinterpret_cast<const unsigned char*>(block.data());
        std::uint64_t nh = 0;
        for (std::size_t i = 0; i < KeyedDigest::kBlockSize; i += 8) {
            // The sum is meant to wrap at 32 bits: 0xFFFFFFFF + 0xFFFFFFFF becomes 0xFFFFFFFE.
            const std::uint32_t a = littleEndian(m + i) + littleEndian(key.data() + i);
            const std::uint32_t b = littleEndian(m + i + 4) + littleEndian(key.data() + i + 4);
            // One factor is widened first so that the full 64-bit product is kept; the running sum
            // then wraps at 2^64.
            nh += std::uint64_t{a} * b;
        }
        // A 64-bit sum can exceed the prime, and two sums that differ by the prime would then
        // count as one. Each 32-bit half is below it. The high half goes first, and the order
        // matters to the polynomial.
        coefficients.push_back(nh >> 32);
        coefficients.push_back(nh & 0xFFFFFFFF);
    }
    // The padding hides how long the last block was, so the length goes in at the end, split the
    // same way.
    const std::uint64_t length = text.size();
    coefficients.push_back(length >> 32);
    coefficients.push_back(length & 0xFFFFFFFF);
    std::uint64_t poly = 0;
    // Horner's rule: coefficients c1, c2, c3 give (c1 * k + c2) * k + c3, so the last one is added
    // without being multiplied.
    for (std::uint64_t c : coefficients) poly = (multiplyByDoubling(poly, polyKey) + c) % kPrime;
    return poly;
}

TEST(KeyedDigest, IsTheUmacStyleHashItSaysItIs) {
    // The largest words and keys carry through every sum; the polynomial key p - 1 is the
    // largest there is.
    KeyedDigest::Key extreme;
    extreme.fill(0xFF);
    // Read low byte first this is 0x1FFFFFFFFFFFFFFE, that is 2^61 - 2. One more would be the
    // prime, which reduces to 0.
    const unsigned char largestPolyKey[8] = {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x1F};
    std::copy(std::begin(largestPolyKey), std::end(largestPolyKey), extreme.begin() + KeyedDigest::kBlockSize);
    struct Case { const char* what; KeyedDigest::Key key; std::string text; };
    // The sizes lie on both sides of a block edge. 5000 bytes are four blocks of 1024 and 904
    // bytes more, so a padded block follows whole ones.
    const Case kCases[] = {
        {"empty", randomKey(1), ""},
        {"one byte", randomKey(2), "x"},
        {"one block less a byte", randomKey(3), randomText(1023, 3)},
        {"one block", randomKey(4), randomText(1024, 4)},
        {"blocks and a partial one", randomKey(5), randomText(5000, 5)},
        {"all ones under the largest keys", extreme, std::string(3000, '\xFF')},
    };
    for (const Case& c : kCases) EXPECT_EQ(digestOf(c.key, c.text), referenceDigest(c.key, c.text)) << c.what;
}

TEST(KeyedDigest, SameBytesInAnyPiecesGiveTheSameDigest) {
    const KeyedDigest::Key key = randomKey(7);
    // 2048 ends exactly on a block edge, while 70001 leaves 369 bytes after 68 blocks.
    for (const std::size_t size : {std::size_t{2048}, std::size_t{70001}}) {
        const std::string text = randomText(size, 11);
        const std::uint64_t whole = digestOf(key, text);
        // Pieces of 1023 and 1025 drift by one byte against the block edges, and the larger ones
        // span several blocks in one call.
        for (const std::size_t piece : {1, 7, 1023, 1024, 1025, 4096, 65536}) {
            KeyedDigest digest(key);
            for (std::size_t at = 0; at < text.size(); at += piece)
                digest.feed(text.data() + at, std::min(piece, text.size() - at));
            EXPECT_EQ(digest.value(), whole) << size << " in pieces of " << piece;
        }
        // Uneven pieces, empty ones among them.
        std::mt19937 random(size);
        KeyedDigest digest(key);
        for (std::size_t at = 0; at < text.size();) {
            // A draw of 0 feeds nothing and leaves the position where it is, so the loop goes on
            // until a later draw moves it.
            const std::size_t piece = std::min<std::size_t>(random() % 3000, text.size() - at);
            digest.feed(text.data() + at, piece);
            at += piece;
        }
        EXPECT_EQ(digest.value(), whole) << size << " in uneven pieces";
    }
}

TEST(KeyedDigest, SeesEveryChange) {
    const KeyedDigest::Key key = randomKey(13);
    // Two whole blocks and a half one.
    const std::string text = randomText(2560, 17);
    const auto flipped = [&](std::size_t at) {
        std::string changed = text;
        changed[at] = static_cast<char>(changed[at] ^ 0x01);
        return changed;
    };
    std::string swapped = text;  // the two words of one pair exchanged
    // Bytes 8 to 11 trade places with 12 to 15. Each word is added to its own key word before the
    // product, so (m0 + k0)(m1 + k1) is in general not (m1 + k0)(m0 + k1).
    std::swap_ranges(swapped.begin() + 8, swapped.begin() + 12, swapped.begin() + 12);
    struct Case { const char* what; std::string text; };
    // Appending zeros yields the same padded blocks as the original, 2560 + 512 being three whole
    // ones, so in those two cases the length alone tells the texts apart.
    const Case kCases[] = {
        {"first byte", flipped(0)},
        {"middle of a block", flipped(1500)},
        {"last byte of a block", flipped(1023)},
        {"first byte of a block", flipped(1024)},
        {"last byte of the partial block", flipped(2559)},
        {"one byte shorter", text.substr(0, 2559)},
        {"one zero byte longer", text + '\0'},
        {"zeros up to a whole block", text + std::string(512, '\0')},
        {"a pair's words exchanged", swapped},
    };
    const std::uint64_t original = digestOf(key, text);
    for (const Case& c : kCases) EXPECT_NE(digestOf(key, c.text), original) << c.what;
    EXPECT_NE(digestOf(randomKey(14), text), original) << "another key";
    EXPECT_NE(digestOf(key, std::string(1, '\0')), digestOf(key, "")) << "a zero byte and nothing";
}

const std::string kSource = R"(E:\Kit\settings.txt)";
const std::string kTarget = R"(C:\Temp\settings.txt)";

// A settings file with an old path in it, to be relocated into the temporary folder.
struct Machine : testing::FakeHost {
    // The file spells the folder "Old" and relocate() searches for "OLD", so a match depends on
    // case being ignored.
    Machine() { setFile(kSource, "Path=C:\\Old\\Bin\r\nOther=1\r\n"); }
    HeldRelocation relocate() { return relocateAndHold(*this, kSource, kTarget, "C:\\OLD", "E:\\New"); }
};

TEST(RelocateAndHold, HoldsTheFileItWrote) {
    Machine host;
    const HeldRelocation result = host.relocate();
    ASSERT_TRUE(result.hold);
    EXPECT_EQ(result.reason, "");
    EXPECT_EQ(host.held.count(kTarget), 1u);
    EXPECT_EQ(host.files[kTarget].bytes, "Path=E:\\New\\Bin\r\nOther=1\r\n");
}

// Whatever cannot be vouched for is refused, released and deleted.
TEST(RelocateAndHold, RefusesWhatItCannotVouchFor) {
    const std::string kChanged = "the file was changed by another program before it could be imported";
    // arrange runs after both files are set up and before the relocation starts, so it can install
    // a hook or a fault.
    struct Case {
        const char* what;
        std::function<void(testing::FakeHost&)> arrange;
        std::string reason;
    };
    const auto rewrite = [](std::function<void(std::string&)> change) {
        return [change](testing::FakeHost& h) {
            // The change is captured by value because the hook outlives the call that made it; the
            // host is captured by reference and outlives the hook it stores.
            h.beforeHold = [&h, change](const std::string& path) {
                if (path == kTarget) change(h.files[kTarget].bytes);
            };
        };
    };
    // In the relocated text, index 6 is the colon of "E:", so the first change keeps the length
    // and alters one byte, while the next two alter the length.
    const Case kCases[] = {
        {"one byte changed", rewrite([](std::string& b) { b[6] = 'D'; }), kChanged},
        {"a line added", rewrite([](std::string& b) { b += "Planted=1\r\n"; }), kChanged},
        {"cut short", rewrite([](std::string& b) { b.pop_back(); }), kChanged},
        {"no random numbers", [](testing::FakeHost& h) { h.noRandom = true; },
         "the system gave no random numbers to check the file with"},
        {"cannot be held", [](testing::FakeHost& h) { h.unreadableFiles.insert(kTarget); }, "Access is denied."},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        Machine host;
        // With an older file in place, the checks below also show that a refusal does not leave
        // that one behind.
        host.setFile(kTarget, "an older file");
        c.arrange(host);
        const HeldRelocation result = host.relocate();
        EXPECT_FALSE(result.hold);
        EXPECT_EQ(result.failedFile, kTarget);
        EXPECT_EQ(result.reason, c.reason);
        // Checked while the result is still in scope, so the hold has been given up by the refusal
        // itself and not by the result going away.
        EXPECT_TRUE(host.held.empty());
        EXPECT_FALSE(host.has(kTarget));
        EXPECT_TRUE(host.has(kSource));
    }
}

}  // namespace
}  // namespace vantrel
