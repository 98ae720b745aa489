// Checks the vector UTF-8 checks (AVX2 where the CPU has it, NEON on
// AArch64) against the scalar check, which Unicode's definition of
// well-formed UTF-8 was written into: every pair and every three-byte
// sequence whose bytes straddle each class boundary, at every place
// around the block edges, on ASCII and non-ASCII surroundings, every
// valid sequence cut short at the end, and random text with random
// damage. Each input sits in a block of exactly its size, so a sanitizer
// build catches any read past its end.
#include "de/utf8.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace korvel;

static int failures = 0;
static size_t checks = 0;

static bool scalar(const unsigned char* bytes, size_t length) {
    Utf8Error error;
    return validate_utf8(bytes, length, error);
}

struct Kernel {
    const char* name;
    bool (*well_formed)(const unsigned char*, size_t);
};

static std::vector<Kernel> kernels() {
    std::vector<Kernel> found;
#if defined(KORVEL_AVX2)
    if (cpu_has_avx2) found.push_back({"avx2", utf8_check::well_formed_avx2});
#endif
#if defined(KORVEL_NEON)
    found.push_back({"neon", utf8_check::well_formed_neon});
#endif
    found.push_back({"dispatch", utf8_well_formed});
    return found;
}

static const std::vector<Kernel> all_kernels = kernels();

static void check(const std::string& text) {
    size_t length = text.size();
    unsigned char* block = static_cast<unsigned char*>(std::malloc(length == 0 ? 1 : length));
    if (length != 0) std::memcpy(block, text.data(), length);
    bool want = scalar(block, length);
    for (const Kernel& kernel : all_kernels) {
        checks++;
        bool got = kernel.well_formed(block, length);
        if (got != want && failures++ < 20) {
            std::printf("%s: length %zu: got %d, want %d; bytes:", kernel.name, length, got, want);
            for (size_t i = 0; i < length; i++) std::printf(" %02x", block[i]);
            std::printf("\n");
        }
    }
    std::free(block);
}

// `length` bytes of `filler` (cycled), a sequence that the length cuts
// replaced by ASCII.
static std::string filled(size_t length, const std::string& filler) {
    std::string text;
    while (text.size() < length) text += filler;
    text.resize(length);
    while (!text.empty() && !scalar(reinterpret_cast<const unsigned char*>(text.data()), text.size())) {
        text.pop_back();
    }
    text.resize(length, 'a');
    return text;
}

// `piece` placed at `offset` of `length` bytes of `filler`.
static std::string placed(const std::string& piece, size_t offset, size_t length, const std::string& filler) {
    std::string after = filled(length > offset + piece.size() ? length - offset - piece.size() : 0, filler);
    return filled(offset, filler) + piece + after;
}

// Bytes on each side of every boundary the tables draw.
static const unsigned char edges[] = {0x00, 0x20, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1,
                                      0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE, 0xEF, 0xF0, 0xF1, 0xF3, 0xF4,
                                      0xF5, 0xF7, 0xF8, 0xFF};

// Well-formed sequences of each length, at the ends of their ranges.
static const char* const valid_sequences[] = {
    "a",         "\x7F",         "\xC2\x80",         "\xDF\xBF",         "\xE0\xA0\x80",     "\xE1\x80\x80",
    "\xEC\xBF\xBF", "\xED\x80\x80", "\xED\x9F\xBF",   "\xEE\x80\x80",     "\xEF\xBF\xBF",     "\xF0\x90\x80\x80",
    "\xF0\xBF\xBF\xBF", "\xF1\x80\x80\x80", "\xF3\xBF\xBF\xBF", "\xF4\x80\x80\x80", "\xF4\x8F\xBF\xBF",
};

static const char* const fillers[] = {"abcdefgh", "\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80x"};

int main() {
    // Every pair of bytes, at each place around the block edges of both
    // vector widths, after ASCII and after non-ASCII text, with a few bytes
    // of text after it or none.
    const size_t places[] = {0, 1, 14, 15, 16, 29, 30, 31, 32, 47};
    for (const char* filler : {fillers[0], fillers[2]}) {
        for (size_t offset : places) {
            std::string before = filled(offset, filler);
            std::string after = filled(offset % 2 == 0 ? 0 : 5, filler);
            for (unsigned first = 0; first < 256; first++) {
                for (unsigned second = 0; second < 256; second++) {
                    check(before + static_cast<char>(first) + static_cast<char>(second) + after);
                }
            }
        }
    }
    // Three and four bytes from the boundary bytes.
    for (size_t offset : {0, 15, 30, 31}) {
        for (unsigned char a : edges) {
            for (unsigned char b : edges) {
                for (unsigned char c : edges) {
                    std::string three{static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)};
                    check(placed(three, offset, offset + 3, "a"));
                    check(placed(three, offset, offset + 40, fillers[1]));
                    for (unsigned char d : {0x41, 0x80, 0xBF, 0xC0}) {
                        check(placed(three + static_cast<char>(d), offset, offset + 4, "a"));
                    }
                }
            }
        }
    }
    // Every well-formed sequence, whole and cut short, ending at every place
    // up to three blocks of 32.
    for (const char* sequence : valid_sequences) {
        std::string whole(sequence);
        for (size_t cut = 1; cut <= whole.size(); cut++) {
            for (size_t end = cut; end <= 100; end++) {
                for (const char* filler : fillers) check(placed(whole.substr(0, cut), end - cut, end, filler));
            }
        }
    }
    // Pure ASCII and pure filler of every length.
    for (size_t length = 0; length <= 130; length++) {
        for (const char* filler : fillers) check(placed("", 0, length, filler));
    }
    // Random text of valid sequences, then damaged: a byte changed, removed
    // or added, or the text cut.
    std::mt19937_64 random(20261218);
    for (int round = 0; round < 50000; round++) {
        std::string text;
        size_t length = random() % 200;
        while (text.size() < length) {
            unsigned pick = random() % 4;
            text += pick == 0 ? std::string(1 + random() % 40, 'a') : valid_sequences[random() % std::size(valid_sequences)];
        }
        unsigned damage = random() % 5;
        if (!text.empty() && damage != 4) {
            size_t at = random() % text.size();
            if (damage == 0) text[at] = static_cast<char>(random());
            if (damage == 1) text.erase(at, 1);
            if (damage == 2) text.insert(at, 1, static_cast<char>(0x80 + random() % 0x80));
            if (damage == 3) text.resize(at);
        }
        check(text);
    }
    std::printf("%zu checks over %zu kernels, %d failures\n", checks, all_kernels.size(), failures);
    return failures == 0 ? 0 : 1;
}
