// Checks the string writers of the encoder against byte-at-a-time
// references: put_escaped (with its SSE2 block path where it is compiled)
// and escaped_length against their scalar twins, and transcode (Python's
// 1-, 2- and 4-byte storage to UTF-8) against a plain encoder written
// here. Every output sits in a block of exactly the room the caller makes
// for it, and every input in a block of its own size, so a sanitizer build
// catches a write or a read past either end.
#include "ser/escape.h"
#include "ser/transcode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace korvel;

static int failures = 0;

static void report(const char* what, size_t length, const std::string& got, const std::string& want) {
    if (failures++ >= 20) return;
    std::printf("%s, length %zu:\n  got  ", what, length);
    for (unsigned char c : got) std::printf("%02x", c);
    std::printf("\n  want ");
    for (unsigned char c : want) std::printf("%02x", c);
    std::printf("\n");
}

// The escaped form, written out as the rule says.
static std::string escape_reference(const unsigned char* s, size_t n) {
    std::string out;
    for (size_t i = 0; i < n; i++) {
        unsigned char c = s[i];
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

static void check_escape(const std::vector<unsigned char>& text) {
    size_t n = text.size();
    unsigned char* input = static_cast<unsigned char*>(std::malloc(n == 0 ? 1 : n));
    if (n != 0) std::memcpy(input, text.data(), n);
    std::string want = escape_reference(input, n);
    size_t room = room_for_escaped(n);
    using Copy = char* (*)(char*, const unsigned char*, size_t);
    struct Path {
        const char* name;
        Copy copy;
    };
    std::vector<Path> paths = {{"put_escaped", [](char* p, const unsigned char* s, size_t k) { return put_escaped(p, s, k); }},
                               {"put_escaped_scalar", put_escaped_scalar}};
#if defined(KORVEL_SSE2)
    paths.push_back({"put_escaped_blocks", put_escaped_blocks});
#endif
    for (const Path& path : paths) {
        char* output = static_cast<char*>(std::malloc(room));
        char* end = path.copy(output, input, n);
        std::string got(output, static_cast<size_t>(end - output));
        if (got != want) report(path.name, n, got, want);
        std::free(output);
    }
    if (escaped_length(input, n) != want.size() || escaped_length_scalar(input, n) != want.size()) {
        report("escaped_length", n, std::to_string(escaped_length(input, n)), std::to_string(want.size()));
    }
    // The exact room, as the traversal makes it for a text whose worst
    // case does not fit, is enough too.
    char* exact = static_cast<char*>(std::malloc(want.size() + store_slack));
    char* end = put_escaped(exact, input, n);
    if (std::string(exact, static_cast<size_t>(end - exact)) != want) report("exact room", n, "", want);
    std::free(exact);
    std::free(input);
}

// UTF-8 of code points, escaping as the rule says; empty for a surrogate.
template <class Unit>
static bool transcode_reference(const Unit* s, size_t n, std::string& out) {
    for (size_t i = 0; i < n; i++) {
        uint32_t u = s[i];
        if (u < 0x80) {
            unsigned char c = static_cast<unsigned char>(u);
            out += escape_reference(&c, 1);
        } else if (u < 0x800) {
            out += static_cast<char>(0xC0 | u >> 6);
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else if (u >= 0xD800 && u < 0xE000) {
            return false;
        } else if (u < 0x10000) {
            out += static_cast<char>(0xE0 | u >> 12);
            out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | u >> 18);
            out += static_cast<char>(0x80 | (u >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (u >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return true;
}

template <class Unit>
static void check_transcode(const std::vector<Unit>& units) {
    size_t n = units.size();
    Unit* input = static_cast<Unit*>(std::malloc(n == 0 ? sizeof(Unit) : n * sizeof(Unit)));
    if (n != 0) std::memcpy(input, units.data(), n * sizeof(Unit));
    std::string want;
    bool encodable = transcode_reference(input, n, want);
    char* output = static_cast<char*>(std::malloc(room_for_escaped(n)));
    TranscodeStats stats;
    char* end = transcode(output, input, n, stats);
    if (!encodable) {
        if (end != nullptr) report("transcode of a surrogate", n, "", "");
    } else if (end == nullptr) {
        report("transcode", n, "(refused)", want);
    } else {
        std::string got(output, static_cast<size_t>(end - output));
        if (got != want) report("transcode", n, got, want);
        size_t continuations = 0;
        for (unsigned char c : want) continuations += (c & 0xC0) == 0x80;
        if (stats.continuations != continuations) {
            report("transcode continuations", n, std::to_string(stats.continuations), std::to_string(continuations));
        }
    }
    std::free(output);
    std::free(input);
}

int main() {
    std::mt19937_64 random(20261218);
    // Bytes that matter to the escaping, and others.
    const unsigned char notable[] = {0x00, 0x01, 0x0A, 0x1F, 0x20, 0x21, '"', '\\', '/', 0x7F, 0x80, 0xC3, 0xFF, 'a'};
    for (size_t n = 0; n <= 70; n++) {
        for (int round = 0; round < 300; round++) {
            std::vector<unsigned char> text(n);
            // Mostly plain text with a few notable bytes, the common case.
            int density = round % 4 == 0 ? 2 : 40;
            for (auto& c : text) {
                c = random() % density == 0 ? notable[random() % sizeof notable]
                                            : static_cast<unsigned char>('a' + random() % 26);
            }
            check_escape(text);
        }
    }
    for (size_t n : {1000, 4096, 5000}) {
        std::vector<unsigned char> text(n);
        for (auto& c : text) c = static_cast<unsigned char>(random() % 97 == 0 ? '"' : ' ' + random() % 90);
        check_escape(text);
    }
    // Code units from every class: ASCII (specials too), Latin-1, the rest
    // of the Basic Multilingual Plane, surrogates (rarely), and beyond.
    auto unit = [&](uint32_t widest) -> uint32_t {
        switch (random() % 6) {
            case 0:
                return static_cast<uint32_t>(random() % 0x80);
            case 1:
                return 'a' + static_cast<uint32_t>(random() % 26);
            case 2:
                return 0x80 + static_cast<uint32_t>(random() % 0x80);
            case 3:
                return widest > 0xFF ? 0x100 + static_cast<uint32_t>(random() % 0x700) : 0xE9;
            case 4:
                if (widest > 0xFF && random() % 50 == 0) return 0xD800 + static_cast<uint32_t>(random() % 0x800);
                return widest > 0xFF ? 0x800 + static_cast<uint32_t>(random() % 0xD000) : 0xFF;
            default:
                return widest > 0xFFFF ? 0x10000 + static_cast<uint32_t>(random() % 0x100000) : 'z';
        }
    };
    for (size_t n = 0; n <= 60; n++) {
        for (int round = 0; round < 100; round++) {
            // Runs of one class now and then, as the block paths take them.
            std::vector<uint8_t> ucs1(n);
            std::vector<uint16_t> ucs2(n);
            std::vector<uint32_t> ucs4(n);
            uint32_t run = unit(0x10FFFF);
            for (size_t i = 0; i < n; i++) {
                bool same = round % 3 == 0;
                ucs1[i] = static_cast<uint8_t>(same ? (run & 0xFF) : unit(0xFF));
                ucs2[i] = static_cast<uint16_t>(same && run < 0x10000 ? run : unit(0xFFFF));
                ucs4[i] = same ? run : unit(0x10FFFF);
            }
            check_transcode(ucs1);
            check_transcode(ucs2);
            check_transcode(ucs4);
        }
    }
    if (failures != 0) {
        std::printf("escape_test: %d failures\n", failures);
        return 1;
    }
    std::printf("escape_test: ok\n");
    return 0;
}
