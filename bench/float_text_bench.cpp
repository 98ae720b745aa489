// Times the float writer's format_float over canada.json's doubles, one
// after the other into one buffer as the encoder writes them (each text's
// length moves the next one's address): the best of 30 runs, in ns per
// float. Build with the module's flags (see bench/README.md).
// Checkouts from before src/numbers/ held it in src/ser/.
#if __has_include("numbers/float_text.h")
#include "numbers/float_text.h"
#else
#include "ser/float_text.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The floats of a JSON document: its numbers outside strings that have a
// fraction or an exponent (the others decode to ints).
static std::vector<double> floats_of(const std::string& text) {
    std::vector<double> numbers;
    bool in_string = false;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (in_string) {
            if (c == '\\') i++;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            char* end;
            double x = std::strtod(text.c_str() + i, &end);
            size_t length = static_cast<size_t>(end - text.c_str()) - i;
            if (text.find_first_of(".eE", i) < i + length) numbers.push_back(x);
            i += length - 1;
        }
    }
    return numbers;
}

// Kept out of line so that callgrind can count it alone
// (--toggle-collect='format_all*').
__attribute__((noinline)) size_t format_all(const std::vector<double>& numbers, char* out) {
    char* p = out;
    for (double x : numbers) {
        p += korvel::format_float(x, p);
        *p++ = ',';
    }
    return static_cast<size_t>(p - out);
}

int main(int argc, char** argv) {
    const char* path = argc > 1 ? argv[1] : "/work/shared/corpus/canada.json";
    int runs = argc > 2 ? std::atoi(argv[2]) : 30;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        std::fprintf(stderr, "cannot read %s\n", path);
        return 1;
    }
    std::stringstream contents;
    contents << file.rdbuf();
    std::vector<double> numbers = floats_of(contents.str());
    std::vector<char> out(numbers.size() * (korvel::float_text_room + 1));
    double best = 1e300;
    size_t length = 0;
    for (int run = 0; run < runs; run++) {
        auto start = std::chrono::steady_clock::now();
        length = format_all(numbers, out.data());
        std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    // A checksum of the text, so that a change in output shows.
    uint64_t hash = 1469598103934665603ULL;
    for (size_t i = 0; i < length; i++) hash = (hash ^ static_cast<unsigned char>(out[i])) * 1099511628211ULL;
    std::printf("%zu floats, %zu bytes (fnv %016llx): %.2f ns per float (best of %d)\n", numbers.size(), length,
                static_cast<unsigned long long>(hash), best / static_cast<double>(numbers.size()), runs);
    return 0;
}
