// Checks InputCursor::skip_whitespace (its vector run over spaces, SSE2 or
// NEON, or the portable one) against a byte-at-a-time reference: runs of
// every length up to three blocks, of spaces alone and mixed with the other
// whitespace bytes, ended by a token byte, a control byte or the end of the
// input, from every start. Each input sits in a block of exactly its size.
#include "de/input_cursor.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

using korvel::InputCursor;

static int failures = 0;
static size_t cases = 0;

static bool blank(unsigned char byte) { return byte == ' ' || byte == '\n' || byte == '\r' || byte == '\t'; }

static void check(const std::string& text) {
    size_t length = text.size();
    char* block = static_cast<char*>(std::malloc(length == 0 ? 1 : length));
    std::memcpy(block, text.data(), length);
    for (size_t start = 0; start <= length; start++) {
        InputCursor cursor(block, length);
        cursor.advance(start);
        cursor.skip_whitespace();
        size_t want = start;
        while (want < length && blank(static_cast<unsigned char>(block[want]))) want++;
        cases++;
        if (cursor.offset() != want && failures++ < 20) {
            std::printf("length %zu from %zu: stopped at %zu, want %zu\n", length, start, cursor.offset(), want);
        }
    }
    std::free(block);
}

int main() {
    const char* const ends[] = {"", "x", "\"", "\x01", "\x1f", "\x0b", "\x80"};
    for (size_t run = 0; run <= 50; run++) {
        for (const char* end : ends) {
            check(std::string(run, ' ') + end);
            check("\n" + std::string(run, ' ') + end);
            check("\r\n" + std::string(run, '\t') + end);
        }
    }
    std::mt19937 random(7);
    const char mixed[] = {' ', ' ', ' ', '\n', '\r', '\t'};
    for (int round = 0; round < 20000; round++) {
        std::string text;
        size_t run = random() % 60;
        for (size_t i = 0; i < run; i++) text += mixed[random() % sizeof mixed];
        text += ends[random() % std::size(ends)];
        check(text);
    }
    std::printf("whitespace: %zu cases, %d failures\n", cases, failures);
    return failures == 0 ? 0 : 1;
}
