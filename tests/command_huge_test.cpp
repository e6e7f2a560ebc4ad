// A clipboard text of more than 2 GiB, through the scripted clipboard: a
// printf("%s") of it fails or writes garbage, as its count is an int.

#include "run_process.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(CommandHuge, TextOver2GiBIsExact)
{
    std::string unit;
    for (int i = 0; i < 1022; ++i)
        unit += static_cast<char>('!' + i % 90);
    unit += "\r\n";
    const std::string out_unit = unit.substr(0, 1022) + "\n";
    const unsigned long long repeat = (1ull << 31) / out_unit.size() + 2; // the output alone passes 2^31
    const unsigned long long expected_size = repeat * out_unit.size();

    const std::string scenario = TempPath("scenario");
    WriteFile(scenario, "text repeat=" + std::to_string(repeat) + "\n" + unit);

    // The output is compared as it streams, against the expected unit
    // repeated far enough to cover any read from any offset in it.
    std::string ring;
    while (ring.size() < (1u << 20) + out_unit.size())
        ring += out_unit;
    unsigned long long seen = 0;
    unsigned long long first_difference = ~0ull;
    ProcessOptions options = WithEnv({"PARVEND_FAKE_SCENARIO=" + scenario});
    options.timeout = std::chrono::milliseconds(100000);
    options.on_stdout = [&](const char* bytes, size_t size) {
        if (first_difference == ~0ull && seen + size <= expected_size &&
            std::memcmp(bytes, ring.data() + seen % out_unit.size(), size) != 0)
            first_difference = seen;
        seen += size;
    };

    const ProcessResult result = RunProcess({PARVEND_FAKE_EXE}, options);

    EXPECT_EQ(result.status, 0) << Describe(result);
    EXPECT_EQ(result.err, "") << Describe(result);
    EXPECT_EQ(seen, expected_size);
    EXPECT_EQ(first_difference, ~0ull) << "the output differs in the read that starts at byte " << first_difference;
}

} // namespace
