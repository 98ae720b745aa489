// The block readers of number tokens against byte-by-byte answers:
// digit_bits on random bytes weighted toward the ones it classifies, and
// digits_value on every count of random digits after random bytes.
#include "numbers/digit_block.h"

#include <cstdio>
#include <cstring>
#include <random>

using korvel::digits_value;
using korvel::digit_bits;

static int failures = 0;
static long cases = 0;

static void check_bytes(const unsigned char* p) {
    uint32_t digits = 0;
    for (int i = 0; i < 16; i++) digits |= uint32_t{p[i] >= '0' && p[i] <= '9'} << i;
    uint32_t got = digit_bits(p);
    cases++;
    if (got != digits && failures++ < 20) std::printf("digit_bits: %04x, want %04x\n", got, digits);
}

int main(int argc, char** argv) {
    long rounds = argc > 1 ? std::atol(argv[1]) : 200000;
    std::mt19937_64 random(7);
    // Exactly the bytes read: a sanitizer reports any read beyond them.
    unsigned char* block = new unsigned char[16];
    // Neighbours of the classes: '/' ':' '-' '.' and bytes with the high
    // bit set that look like digits below it.
    const unsigned char near[] = {'/', '0', '5', '9', ':', '.', '-', '+', 'e', 'E', ',', ']', ' ',
                                  0xB0, 0xB9, 0xAE, 0x80, 0xFF, 0x00, 0x2F, 0x3A, 0x7F};
    for (long round = 0; round < rounds; round++) {
        for (int i = 0; i < 16; i++) {
            block[i] = random() % 3 == 0 ? static_cast<unsigned char>(random()) : near[random() % sizeof near];
        }
        check_bytes(block);
    }
    // Every single byte value in every position.
    for (int value = 0; value < 256; value++) {
        for (int i = 0; i < 16; i++) {
            std::memset(block, '5', 16);
            block[i] = static_cast<unsigned char>(value);
            check_bytes(block);
        }
    }
    delete[] block;

    unsigned char* text = new unsigned char[16];
    for (long round = 0; round < rounds; round++) {
        // Counts past 16 read the last sixteen digits.
        unsigned count = 1 + static_cast<unsigned>(random() % 24);
        unsigned shown = count < 16 ? count : 16;
        // Mostly nines and zeros, the largest and smallest lane values.
        bool extremes = round % 4 != 0;
        uint64_t want = 0;
        for (unsigned i = 0; i < 16; i++) {
            if (i < 16 - shown) {
                // Whatever stands before the digits: never read as one.
                text[i] = static_cast<unsigned char>(random());
            } else {
                unsigned digit = static_cast<unsigned>(extremes ? (random() & 1) * 9 : random() % 10);
                text[i] = static_cast<unsigned char>('0' + digit);
                want = want * 10 + digit;
            }
        }
        uint64_t got = digits_value(text + 16, count);
        cases++;
        if (got != want && failures++ < 20) {
            std::printf("digits_value(%u): got %llu, want %llu\n", count, static_cast<unsigned long long>(got),
                        static_cast<unsigned long long>(want));
        }
    }
    delete[] text;
    std::printf("digit blocks: %ld cases, %d failures\n", cases, failures);
    return failures == 0 ? 0 : 1;
}
