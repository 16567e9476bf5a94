#include <clocale>
#include <cmath>
#include <cstdio>

#include <gtest/gtest.h>

#include "analysis/number_format.h"

namespace velquist {
namespace {

TEST(NumberFormat, MatchesPrintfInTheCLocale) {
    std::setlocale(LC_NUMERIC, "C");  // the reference; the formatter itself ignores the locale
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

}  // namespace
}  // namespace velquist
