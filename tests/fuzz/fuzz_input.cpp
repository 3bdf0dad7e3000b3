/*
 * Prints the failed condition with its place to stderr, then aborts.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>

void fuzz_property_failed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
    std::abort();
}
