/*
 * Turns doubles into text with std::to_chars, so the result never depends on the process locale.
 * The fixed-precision forms try a small stack buffer first and fall back to a heap buffer. The
 * shortest form takes the shortest scientific digits from to_chars and reshapes them into plain or
 * exponent notation.
 */
#include "analysis/number_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <cstddef>
#include <system_error>

namespace velquist {

namespace {

// std::to_chars formats exactly as printf does in the "C" locale.
std::string format_chars(double value, std::chars_format format, int precision) {
    char small[64];
    if (auto [end, ec] = std::to_chars(small, small + sizeof small, value, format, precision); ec == std::errc())
        return std::string(small, end);
    // The fallback buffer grows with the precision; if even it is too small, the text is cut to
    // zero length, so the caller gets an empty string.
    std::string big(400 + static_cast<std::size_t>(precision), '\0');  // %.Nf of a huge value: ~310 digits
    auto [end, ec] = std::to_chars(big.data(), big.data() + big.size(), value, format, precision);
    big.resize(ec == std::errc() ? static_cast<std::size_t>(end - big.data()) : 0);
    return big;
}

}  // namespace

std::string format_g6(double value) { return format_chars(value, std::chars_format::general, 6); }

std::string format_fixed(double value, int decimals) {
    return format_chars(value, std::chars_format::fixed, decimals);
}

std::string format_shortest_real(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));  // "-2.5e-06"

    std::string out;
    if (text.front() == '-') {
        out += '-';
        text.remove_prefix(1);
    }
    const auto e = text.find('e');
    std::string digits;
    for (const char c : text.substr(0, e))
        if (c != '.') digits += c;
    int exponent = 0;
    const auto exp_text = text.substr(e + 1);
    // std::from_chars for int does not accept a leading '+', so the sign is stepped over by hand
    // before parsing.
    std::from_chars(exp_text.data() + (exp_text.front() == '+' ? 1 : 0), exp_text.data() + exp_text.size(),
                    exponent);

    // For 2.5e-06 the digits are "25" and the exponent is -6, so this branch gives "2.5e-06".
    if (exponent < -4 || exponent >= 16) {
        out += digits.front();
        if (digits.size() > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += exponent < 0 ? "e-" : "e+";
        const int magnitude = std::abs(exponent);
        // The exponent always has at least two digits: 1e16 gives "1e+16" and 1e-5 gives "1e-05".
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    } else if (exponent >= 0) {
        // For 70.0, to_chars gives "7e+01", so digits is "7" and whole is 2; one '0' is padded on,
        // then ".0" is added, giving "70.0".
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out += digits;
            out.append(whole - digits.size(), '0');
            out += ".0";
        } else {
            out += digits.substr(0, whole);
            out += '.';
            out += digits.substr(whole);
        }
    } else {
        // For 0.00025 ("2.5e-04") this writes "0." then three zeros then "25".
        out += "0.";
        out.append(static_cast<std::size_t>(-exponent - 1), '0');
        out += digits;
    }
    return out;
}

}  // namespace velquist
