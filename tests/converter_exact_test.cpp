// The converter's exact number reader on this bitness, under Wine: a few
// million random doubles and floats against their shortest texts. The
// platform's std::from_chars reads the same texts, and its misreads are
// printed as a figure beside the reader's.

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/converter_exact_check.h"

namespace quenbrook::converter {
namespace {

// Prints the figures of a check and expects every value to read back.
void ExpectAllExact(const ExactCheck& check, const char* kind) {
    std::printf("[ figures  ] %u bits: %llu of %llu random %s read back exactly; "
                "std::from_chars misread %llu\n",
                static_cast<unsigned>(sizeof(void*) * 8), static_cast<unsigned long long>(check.exact),
                static_cast<unsigned long long>(check.values), kind,
                static_cast<unsigned long long>(check.reference_misreads));
    EXPECT_EQ(check.exact, check.values) << check.first_failure;
}

TEST(ConverterExact, ShortestTextsOfRandomDoublesReadBackExactly) {
    ExpectAllExact(CheckRandomDoubles(4'000'000, 20240502), "doubles");
}

TEST(ConverterExact, ShortestTextsOfRandomFloatsReadBackExactly) {
    ExpectAllExact(CheckRandomFloats(2'000'000, 78), "floats");
}

}  // namespace
}  // namespace quenbrook::converter
