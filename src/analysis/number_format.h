#pragma once

#include <string>

namespace velquist {

// printf's %.6g and %.Nf, always with a decimal point: the Qt application sets LC_NUMERIC from the
// environment, so snprintf itself could print "142,37".
std::string format_g6(double value);
std::string format_fixed(double value, int decimals);

// The shortest text that reads back as the same value, always with a decimal point (0.0, 70.0, 2.5),
// in exponent form with a sign and two digits or more below 0.0001 or from 1e16 up (1e-05, 1e+16).
std::string format_shortest_real(double value);

}  // namespace velquist
