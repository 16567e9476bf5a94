#pragma once

#include <string>

namespace velquist {

// printf's %.6g and %.Nf, always with a decimal point: the Qt application sets LC_NUMERIC from the
// environment, so snprintf itself could print "142,37".
std::string format_g6(double value);
std::string format_fixed(double value, int decimals);

}  // namespace velquist
