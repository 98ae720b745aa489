// The UTF-8 decoders against a character-by-character reference: the one
// for text known to be well formed (into one-, two- and four-byte units)
// and the decoder's checking one (into two-byte units), on random text
// built from runs of one width, which the word paths take, mixed with
// ill-formed sequences that they must leave to the checks. Each input sits
// in a block of exactly its own size, so a sanitizer build catches any
// read past its end.
#include "de/non_ascii_run.h"
#include "utf8_decode.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace korvel;

static int failures = 0;
static long cases = 0;

static void encode(uint32_t c, std::vector<unsigned char>& out) {
    if (c < 0x80) {
        out.push_back(static_cast<unsigned char>(c));
        return;
    }
    // The lead byte, then `more` continuation bytes.
    int more = c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    out.push_back(static_cast<unsigned char>((0xFF << (7 - more) & 0xFF) | c >> (6 * more)));
    for (int k = more - 1; k >= 0; k--) out.push_back(static_cast<unsigned char>(0x80 | (c >> (6 * k) & 0x3F)));
}

// The code points of the well-formed prefix of `bytes`.
static void reference(const std::vector<unsigned char>& bytes, std::vector<uint32_t>& code_points) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned first = bytes[i];
        size_t width = first < 0x80 ? 1 : first < 0xC2 ? 0 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : first < 0xF5 ? 4 : 0;
        if (width == 0 || bytes.size() - i < width) break;
        uint32_t c = width == 1 ? first : first & (0x7F >> width);
        bool ok = true;
        for (size_t k = 1; k < width; k++) {
            ok &= (bytes[i + k] & 0xC0) == 0x80;
            c = c << 6 | (bytes[i + k] & 0x3F);
        }
        // Overlong forms, surrogates, beyond U+10FFFF.
        static constexpr uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!ok || c < least[width] || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) break;
        code_points.push_back(c);
        i += width;
    }
}

template <class Char>
static void check_well_formed(const std::vector<unsigned char>& bytes, const std::vector<uint32_t>& code_points) {
    size_t count = code_points.size();
    unsigned char* block = new unsigned char[bytes.size()];
    if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
    Char* out = new Char[count];
    decode_utf8(block, bytes.size(), out, count);
    bool same = true;
    for (size_t k = 0; k < count; k++) same &= out[k] == code_points[k];
    cases++;
    if (!same && failures++ < 20) {
        std::printf("decode_utf8 (%zu-byte units): %zu bytes decoded wrong\n", sizeof(Char), bytes.size());
    }
    delete[] out;
    delete[] block;
}

// As the decoder calls it: run after run until the end or a failure.
static void check_checked(const std::vector<unsigned char>& bytes) {
    std::vector<uint32_t> code_points;
    reference(bytes, code_points);
    // Within the Basic Multilingual Plane: up to the first character beyond.
    size_t want_count = 0, want_i = 0;
    unsigned want_bits = 0;
    while (want_count < code_points.size() && code_points[want_count] <= 0xFFFF) {
        want_bits |= code_points[want_count];
        want_i += code_points[want_count] < 0x80 ? 1 : code_points[want_count] < 0x800 ? 2 : 3;
        want_count++;
    }
    bool want_ok = want_i == bytes.size();

    size_t length = bytes.size();
    unsigned char* block = new unsigned char[length];
    if (length != 0) std::memcpy(block, bytes.data(), length);
    // As many units as bytes, as the decoder allocates them.
    uint16_t* units = new uint16_t[length];
    size_t i = 0, count = 0;
    unsigned bits = 0;
    bool ok = true;
    while (i < length && ok) ok = decode_non_ascii_run(block, length, i, units, count, bits);
    bool same = ok == want_ok && count == want_count && (!ok || i == length) && (ok || i == want_i) &&
                (!ok || bits == want_bits);
    for (size_t k = 0; same && k < count; k++) same &= units[k] == code_points[k];
    cases++;
    if (!same && failures++ < 20) {
        std::printf("decode_non_ascii_run: %d at byte %zu, %zu units; want %d at %zu, %zu; bytes:", ok, i, count,
                    want_ok, want_i, want_count);
        for (size_t k = 0; k < length; k++) std::printf(" %02x", block[k]);
        std::printf("\n");
    }
    delete[] units;
    delete[] block;
}

int main() {
    std::mt19937_64 random(2024);
    // Ranges of characters, their ends included: each width, its edges and
    // the neighbours of the surrogates.
    struct Range {
        uint32_t low, high;
    } ranges[] = {
        {0x20, 0x7E},     {0x00, 0x7F},     {0x80, 0xFF},       {0x100, 0x7FF},     {0x80, 0x81},
        {0x7FE, 0x7FF},   {0x800, 0xFFFF},  {0x800, 0x801},     {0xD7FE, 0xD7FF},   {0xE000, 0xE001},
        {0xFFFE, 0xFFFF}, {0x4E00, 0x9FFF}, {0x10000, 0x10FFFF}, {0x10000, 0x10001}, {0x10FFFE, 0x10FFFF},
    };
    // Sequences the checks refuse: overlong forms, encoded surrogates,
    // beyond U+10FFFF, lone or missing continuation bytes.
    const std::vector<unsigned char> ill_formed[] = {
        {0xC0, 0x80}, {0xC1, 0xBF}, {0xE0, 0x80, 0x80}, {0xE0, 0x9F, 0xBF}, {0xED, 0xA0, 0x80}, {0xED, 0xBF, 0xBF},
        {0xF4, 0x90, 0x80, 0x80}, {0xF5, 0x80, 0x80, 0x80}, {0xFF}, {0x80}, {0xBF}, {0xC3}, {0xE2, 0x82},
        {0xC3, 0x41}, {0xE2, 0x41, 0x82}, {0xE2, 0x82, 0x41},
    };
    const size_t range_count = sizeof ranges / sizeof ranges[0];
    const size_t ill_formed_count = sizeof ill_formed / sizeof ill_formed[0];
    for (int round = 0; round < 100000; round++) {
        std::vector<unsigned char> bytes;
        // Runs of characters from one range (the word paths need eight
        // bytes of one width), up to 40 characters.
        size_t characters = random() % 40;
        size_t made = 0;
        while (made < characters) {
            const Range& range = ranges[random() % range_count];
            size_t run = 1 + random() % 12;
            for (size_t k = 0; k < run && made < characters; k++, made++) {
                uint32_t c = range.low + static_cast<uint32_t>(random() % (range.high - range.low + 1));
                // No surrogates: the text is well formed so far.
                if (c >= 0xD800 && c <= 0xDFFF) c -= 0x1000;
                encode(c, bytes);
            }
        }
        std::vector<uint32_t> code_points;
        reference(bytes, code_points);
        uint32_t widest = 0;
        for (uint32_t c : code_points) widest = c > widest ? c : widest;
        if (widest <= 0xFF) check_well_formed<unsigned char>(bytes, code_points);
        if (widest <= 0xFFFF) check_well_formed<uint16_t>(bytes, code_points);
        check_well_formed<uint32_t>(bytes, code_points);
        check_checked(bytes);
        // The same with an ill-formed sequence somewhere in it.
        if (!bytes.empty()) {
            const std::vector<unsigned char>& bad = ill_formed[random() % ill_formed_count];
            bytes.insert(bytes.begin() + static_cast<ptrdiff_t>(random() % (bytes.size() + 1)), bad.begin(), bad.end());
            check_checked(bytes);
        }
    }
    std::printf("utf8 decode: %ld cases, %d failures\n", cases, failures);
    return failures == 0 ? 0 : 1;
}
