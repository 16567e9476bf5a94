/*
 * Checks the number formatters against reference output. format_g6 and format_fixed are compared
 * with snprintf's "%.6g", "%.2f" and "%.0f" under the C numeric locale, over one fixed list of
 * values. format_shortest_real is checked in two ways. First against hand-written texts at the
 * edges between plain and exponent notation. Then against 20000 random bit patterns, each of whose
 * texts must parse back to exactly the same double and be read by nlohmann's parser as a
 * floating-point number.
 */
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "analysis/number_format.h"

namespace velquist {
namespace {

TEST(NumberFormat, MatchesPrintfInTheCLocale) {
    std::setlocale(LC_NUMERIC, "C");  // the reference; the formatter itself ignores the locale
    // 2.5, 0.005, 2.675 and 212.5 sit at or near rounding ties, so the formatter must round the
    // stored binary value the way printf does. -0.0, NaN and infinity check sign and special
    // spellings. 1e300 under "%.0f" is 301 digits long, which the 512-byte buffer holds.
    const double values[] = {142.37, 140.0, 0.000123456789, 1234567.0, 1e21, -0.2222222, 0.5, 1.5, 2.5, 2.675,
                             0.005, 212.5, 71.234, 1e300, -0.0, std::nan(""), INFINITY};
    for (const double v : values) {
        char want[512];
        std::snprintf(want, sizeof want, "%.6g", v);
        EXPECT_EQ(format_g6(v), want) << v;
        std::snprintf(want, sizeof want, "%.2f", v);
        EXPECT_EQ(format_fixed(v, 2), want) << v;
        std::snprintf(want, sizeof want, "%.0f", v);
        EXPECT_EQ(format_fixed(v, 0), want) << v;
    }
}

struct RealCase {
    double value;
    const char* text;
};

TEST(ShortestReal, HardCases) {
    // The texts encode the rule being tested. Magnitudes from 0.0001 up to just below 1e16 are
    // plain and keep at least one fractional digit ("70.0"). All others use an exponent with a
    // sign and at least two digits ("1e-05", "1e+100"). Both forms use the fewest digits that
    // identify the double, which for 0.1 + 0.2 means 17 significant digits.
    const RealCase cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {70.0, "70.0"},
        {150.0, "150.0"},
        {2.5, "2.5"},
        {-1.5, "-1.5"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1.0 / 3.0, "0.3333333333333333"},
        {0.0001, "0.0001"},                   // smallest magnitude still in plain form
        {0.00012, "0.00012"},
        {9.999e-05, "9.999e-05"},
        {1e-05, "1e-05"},
        {2.5e-06, "2.5e-06"},
        {-2.5e-06, "-2.5e-06"},
        {1.2345e-10, "1.2345e-10"},
        {5e-324, "5e-324"},                   // smallest subnormal
        {1e12, "1000000000000.0"},            // the price boxes' top
        {123456789012.345678, "123456789012.34567"},
        {1e15, "1000000000000000.0"},
        {9999999999999998.0, "9999999999999998.0"},  // largest below 1e16
        {1e16, "1e+16"},
        {1.5e16, "1.5e+16"},
        {12345678901234567890.0, "1.2345678901234567e+19"},
        {1e22, "1e+22"},
        {1e100, "1e+100"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
        {1.234568, "1.234568"},
    };
    // The expected text labels each failure, since the value alone may print ambiguously.
    for (const auto& c : cases) EXPECT_EQ(format_shortest_real(c.value), c.text) << c.text;
}

TEST(ShortestReal, ReadsBackAsTheSameValueWithADecimalPoint) {
    // A fixed seed makes every run draw the same 20000 patterns, so a failure reproduces.
    std::mt19937_64 random(20261217);
    for (int i = 0; i < 20000; ++i) {
        // Bits drawn at random cover every exponent; skip the non-finite ones.
        const auto bits = random();
        double value;
        // memcpy reinterprets the 64 random bits as a double without breaking aliasing rules.
        std::memcpy(&value, &bits, sizeof value);
        if (!std::isfinite(value)) continue;
        const std::string text = format_shortest_real(value);
        // Exact equality, not closeness: the shortest text must still carry enough digits to
        // select the same double.
        EXPECT_EQ(std::strtod(text.c_str(), nullptr), value) << text;
        // Every text holds a '.' or an 'e', so whole values such as 70.0 keep a real marker.
        EXPECT_NE(text.find_first_of(".e"), std::string::npos) << text;
        // nlohmann reads "70" as an integer but "70.0" or "1e+16" as a float, which is what the
        // next check relies on.
        const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(text);
        EXPECT_TRUE(parsed.is_number_float()) << text;  // never mistaken for a whole number
    }
}

}  // namespace
}  // namespace velquist
