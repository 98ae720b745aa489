// The word loads and stores against byte-by-byte answers: byte k of memory
// is bits 8k to 8k + 7 of the word (and 16-bit lane k is unit k), whatever
// the CPU's byte order, at every length and alignment.
#include "byte_order.h"

#include <cstdio>
#include <cstring>
#include <random>

using namespace korvel;

static int failures = 0;
static long cases = 0;

static void expect(bool ok, const char* what, size_t offset, size_t n) {
    cases++;
    if (!ok && failures++ < 20) std::printf("%s at offset %zu, %zu bytes\n", what, offset, n);
}

int main() {
    std::mt19937_64 random(11);
    unsigned char bytes[24];
    for (int round = 0; round < 2000; round++) {
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
        // Rounds with bytes 0x00 and 0xFF only, where a swap or a lost
        // byte shows most plainly.
        if (round % 4 == 0) {
            for (unsigned char& byte : bytes) byte = random() & 1 ? 0xFF : 0x00;
        }
        for (size_t offset = 0; offset < 16; offset++) {
            const unsigned char* p = bytes + offset;
            uint64_t want = 0;
            for (size_t n = 0; n <= 8; n++) {
                expect(load_le(p, n) == want, "load_le", offset, n);
                if (n < 8) want |= uint64_t{p[n]} << (8 * n);
            }
            expect(load_le64(p) == want, "load_le64", offset, 8);

            unsigned char stored[24];
            std::memset(stored, 0xA5, sizeof stored);
            store_le64(stored + offset, want);
            bool same = std::memcmp(stored + offset, p, 8) == 0;
            for (size_t i = 0; i < sizeof stored; i++) same &= i - offset < 8 || stored[i] == 0xA5;
            expect(same, "store_le64", offset, 8);

            uint16_t units[8];
            for (uint16_t& unit : units) unit = 0xA5A5;
            size_t at = offset % 5;
            store_lanes16(units + at, want);
            bool lanes_same = true;
            for (size_t k = 0; k < 8; k++) {
                uint16_t expected = k - at < 4 ? static_cast<uint16_t>(want >> (16 * (k - at))) : uint16_t{0xA5A5};
                lanes_same &= units[k] == expected;
            }
            expect(lanes_same, "store_lanes16", at, 8);
        }
    }
    std::printf("byte order: %ld cases, %d failures\n", cases, failures);
    return failures == 0 ? 0 : 1;
}
