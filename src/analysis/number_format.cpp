#include "analysis/number_format.h"

#include <charconv>
#include <cstddef>
#include <system_error>

namespace velquist {

namespace {

// std::to_chars formats exactly as printf does in the "C" locale.
std::string format_chars(double value, std::chars_format format, int precision) {
    char small[64];
    if (auto [end, ec] = std::to_chars(small, small + sizeof small, value, format, precision); ec == std::errc())
        return std::string(small, end);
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

}  // namespace velquist
