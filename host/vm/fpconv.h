// Java's floating-point text conversions (Double.toString, Float.toString,
// Double.parseDouble, Float.parseFloat).
#pragma once

#include <string>

std::string JavaDoubleToString(double v);
std::string JavaFloatToString(float v);
// False when the text is not a Java floating-point literal.
bool JavaParseFloating(const std::string& s, bool isFloat, double* out);
