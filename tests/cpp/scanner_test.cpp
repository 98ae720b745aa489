// Checks SpecialByteScanner::plain_prefix_length against a byte-at-a-time
// reference: exhaustively over short ranges and on random ones. Each range
// sits in a block of exactly its own size, so a sanitizer build catches any
// read past its end.
#include "simd/special_byte_scanner.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

using korvel::SpecialByteScanner;

static bool is_special(unsigned char byte) { return byte == 0x22 || byte == 0x5C || byte < 0x20; }

static size_t first_special(const unsigned char* bytes, size_t length) {
    size_t s = 0;
    while (s < length && !is_special(bytes[s])) s++;
    return s;
}

static size_t reference(const unsigned char* bytes, size_t length) { return first_special(bytes, length) / 4 * 4; }

static int failures = 0;

static void check(const std::vector<unsigned char>& content) {
    size_t length = content.size();
    unsigned char* block = static_cast<unsigned char*>(std::malloc(length == 0 ? 1 : length));
    if (length != 0) std::memcpy(block, content.data(), length);
    size_t got = SpecialByteScanner::plain_prefix_length(reinterpret_cast<const char*>(block), length);
    size_t want = reference(block, length);
    bool non_ascii = false;
    size_t exact = SpecialByteScanner::first_special_byte(reinterpret_cast<const char*>(block), length, non_ascii);
    size_t want_exact = first_special(block, length);
    bool want_non_ascii = false;
    for (size_t i = 0; i < want_exact; i++) want_non_ascii |= block[i] >= 0x80;
    if ((exact != want_exact || non_ascii != want_non_ascii) && failures++ < 20) {
        std::printf("length %zu: first special %zu (non-ASCII %d), want %zu (%d)\n", length, exact, non_ascii,
                    want_exact, want_non_ascii);
    }
    if (got != want && failures++ < 20) {
        std::printf("length %zu: got %zu, want %zu; bytes:", length, got, want);
        for (size_t i = 0; i < length; i++) std::printf(" %02x", block[i]);
        std::printf("\n");
    }
    std::free(block);
}

int main() {
    const unsigned char plain[] = {0x20, 0x7F, 0x80, 0xFF, 'a', 0x21, 0x23, 0x5B, 0x5D, 0xC3, 0xA9, 0xE2};
    const unsigned char special[] = {0x22, 0x5C, 0x00, 0x1F, 0x01, 0x0A, 0x09};
    size_t cases = 0;
    // Every length up to 72 (the block sizes and their tails), every
    // position of the first special byte (or none), every kind of special
    // byte, each followed by specials or by plain bytes.
    for (size_t length = 0; length <= 72; length++) {
        for (size_t position = 0; position <= length; position++) {
            for (unsigned char s : special) {
                for (int after = 0; after < 2; after++) {
                    std::vector<unsigned char> content(length);
                    for (size_t i = 0; i < length; i++) content[i] = plain[(i * 7 + length) % sizeof plain];
                    if (position < length) {
                        content[position] = s;
                        for (size_t i = position + 1; i < length && after; i++) content[i] = special[i % sizeof special];
                    }
                    check(content);
                    cases++;
                }
            }
        }
    }
    // ASCII content with one byte from 0x80 up, before, at or after the
    // answer: the non-ASCII report covers exactly the answered prefix.
    for (size_t length = 0; length <= 40; length++) {
        for (size_t position = 0; position <= length; position++) {
            for (size_t high = 0; high <= length; high++) {
                std::vector<unsigned char> content(length, 'a');
                if (high < length) content[high] = 0xC3;
                if (position < length) content[position] = position % 2 ? 0x22 : 0x0A;
                check(content);
                cases++;
            }
        }
    }
    std::mt19937_64 random(12345);
    for (int round = 0; round < 300000; round++) {
        size_t length = random() % 160;
        std::vector<unsigned char> content(length);
        // Mostly plain bytes, so that the first special byte lands anywhere.
        unsigned rarity = 1 + random() % 64;
        for (size_t i = 0; i < length; i++) {
            content[i] = random() % rarity == 0 ? special[random() % sizeof special]
                                                : static_cast<unsigned char>(0x20 + random() % 224);
            if (content[i] == 0x22 || content[i] == 0x5C) content[i] = 'x';
            if (random() % (rarity * 4) == 0) content[i] = static_cast<unsigned char>(random());
        }
        check(content);
        cases++;
    }
    // The examples every implementation must answer alike.
    struct Example {
        const char* bytes;
        size_t length;
        size_t answer;
    } examples[] = {
        {"", 0, 0},         {"abc", 3, 0},        {"abcd", 4, 4},          {"abcdefg", 7, 4},
        {"abcdefgh", 8, 8}, {"abcdefghijklmno", 15, 12}, {"abcdefghijklmnop", 16, 16},
        {"ab\"defgh", 8, 0}, {"abcd\\fgh", 8, 4}, {"abcdefgh\x01", 9, 8}, {"\x1f" "bcdefgh", 8, 0},
        {"\xc3\xa9\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", 11, 8},
    };
    for (const Example& e : examples) {
        size_t got = SpecialByteScanner::plain_prefix_length(e.bytes, e.length);
        if (got != e.answer && failures++ < 20) std::printf("example %zu bytes: got %zu, want %zu\n", e.length, got, e.answer);
        cases++;
    }
    std::printf("scanner: %zu cases, %d failures\n", cases, failures);
    return failures == 0 ? 0 : 1;
}
