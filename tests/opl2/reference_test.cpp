// Every reference case, sample for sample: opl2-render on the case's register log
// must give the render whose SHA-256 the fixtures list. Where the reference renders
// themselves are at hand, a case that differs names its first differing sample.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "s16.h"
#include "tests/support/files.h"
#include "tests/support/process.h"
#include "tests/support/sha256.h"
#include "tests/support/temp_dir.h"

namespace {

using opl2_test::samples_of;

// The fixtures must be there for the tests to run. The reference set may be absent: without it a
// failing case says less and the last test skips itself.
const std::filesystem::path kFixtures = OPL2_FIXTURES;
const std::filesystem::path kReference = OPL2_REFERENCE;

// File name to checksum, from a SHA256SUMS file ("HEX  NAME" lines).
std::map<std::string, std::string> read_sums(const std::filesystem::path& path) {
    // Reads pairs split at white space, so a name can't hold a space. A name listed twice keeps
    // its last checksum.
    std::map<std::string, std::string> sums;
    std::istringstream lines(test_support::read_text(path));
    std::string sum, name;
    while (lines >> sum >> name) sums[name] = sum;
    return sums;
}

// The list is read at the first call and then shared. That call comes before the tests run, since
// case_names() needs the list when GoogleTest registers the cases.
const std::map<std::string, std::string>& sums() {
    static const auto s = read_sums(kFixtures / "SHA256SUMS");
    return s;
}

std::vector<std::string> case_names() {
    std::vector<std::string> names;
    for (const auto& [file, sum] : sums()) {
        // The 4 is the length of ".txt". Names come out sorted and without duplicates, as the
        // map's keys are.
        if (file.ends_with(".txt")) names.push_back(file.substr(0, file.size() - 4));
    }
    return names;
}

// Where ours and the reference part: the first differing sample, how many are the
// same, and the difference's energy against the reference's.
std::string difference(const std::vector<int16_t>& ours, const std::vector<int16_t>& ref) {
    std::ostringstream text;
    if (ours.size() != ref.size()) text << ours.size() << " samples, the reference " << ref.size() << "; ";
    const std::size_t n = std::min(ours.size(), ref.size());
    // A first equal to n means no difference was found. The count of equal samples goes on past
    // the first difference.
    std::size_t first = n, same = 0;
    double diff = 0, signal = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (ours[i] == ref[i]) {
            ++same;
        } else if (first == n) {
            first = i;
        }
        // Done in double because the square can outgrow 32 bits: 32767 against -32768 differ by
        // 65535, whose square is 4294836225.
        const double d = static_cast<double>(ours[i]) - ref[i];
        diff += d * d;
        signal += static_cast<double>(ref[i]) * ref[i];
    }
    if (first < n) text << "first differing sample " << first << " (" << ours[first] << ", the reference " << ref[first] << "); ";
    // A difference with a hundredth of the reference's energy prints as -20 dB. A silent reference
    // leaves nothing to divide by, so 0 is printed.
    text << same << " of " << n << " samples the same; RMS difference "
         << (signal > 0 ? 10 * std::log10(diff / signal) : 0.0) << " dB";
    return text.str();
}

class Reference : public testing::TestWithParam<std::string> {};

TEST_P(Reference, RendersTheCaseSampleForSample) {
    const std::string name = GetParam();
    const auto log = kFixtures / (name + ".txt");
    // Checked before rendering, so that an altered log isn't taken for a fault of the renderer.
    ASSERT_EQ(test_support::sha256_hex(test_support::read_bytes(log)), sums().at(name + ".txt"))
        << log << " is not the reference's log";
    test_support::TempDir dir("opl2_reference");
    const auto out = dir / (name + ".s16");
    const auto run = testproc::run({OPL2_RENDER_PATH, log.string(), out.string()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::vector<uint8_t> bytes = test_support::read_bytes(out);
    // The checksum alone decides the result; the reference render below only explains a failure.
    if (test_support::sha256_hex(bytes) == sums().at(name + ".s16")) return;
    const auto ref = kReference / (name + ".s16");
    if (std::filesystem::exists(ref)) {
        ADD_FAILURE() << name << ": " << difference(samples_of(bytes), samples_of(test_support::read_bytes(ref)));
    } else {
        ADD_FAILURE() << name << ": the render's SHA-256 is not the reference's (" << ref
                      << " would say where they part)";
    }
}

// The case name becomes part of the test's name, so it must be made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, Reference, testing::ValuesIn(case_names()),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

TEST(ReferenceSet, TheFixturesListTheReferencesOwnChecksums) {
    if (!std::filesystem::exists(kReference / "SHA256SUMS")) GTEST_SKIP() << "no reference set at " << kReference;
    const auto theirs = read_sums(kReference / "SHA256SUMS");
    for (const auto& [file, sum] : sums()) {
        ASSERT_TRUE(theirs.contains(file)) << file;
        EXPECT_EQ(theirs.at(file), sum) << file;
    }
    // The other direction: a log or render added to the reference set must be listed here too.
    // Other kinds of file are passed over.
    for (const auto& [file, sum] : theirs) {
        if (file.ends_with(".txt") || file.ends_with(".s16")) {
            EXPECT_TRUE(sums().contains(file)) << file << " is not a fixture";
        }
    }
}

}  // namespace
