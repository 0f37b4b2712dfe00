// Floating-point text conversions with Java's rules: the shortest decimal
// digits that read back as the same value, Java's plain or computerized
// scientific notation, and parsing by Java's grammar.
#include "fpconv.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Digits (no dot, trailing zeros removed) and the decimal exponent of the
// first digit, for the shortest form of v that reads back exactly.
void ShortestDigits(double v, bool isFloat, std::string* digits, int* exp10) {
  char buf[64];
  int maxPrec = isFloat ? 9 : 17;
  for (int p = 1; p <= maxPrec; ++p) {
    snprintf(buf, sizeof buf, "%.*e", p - 1, v);
    bool same = isFloat ? strtof(buf, nullptr) == float(v) : strtod(buf, nullptr) == v;
    if (same || p == maxPrec) break;
  }
  // buf is "d.ddde+XX" or "de+XX".
  const char* e = strchr(buf, 'e');
  digits->clear();
  for (const char* q = buf; q < e; ++q)
    if (isdigit(static_cast<unsigned char>(*q))) digits->push_back(*q);
  *exp10 = atoi(e + 1);
  while (digits->size() > 1 && digits->back() == '0') digits->pop_back();
}

std::string Format(double v, bool isFloat) {
  if (v != v) return "NaN";
  if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
  if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
  std::string out = v < 0 ? "-" : "";
  double a = std::fabs(v);
  std::string d;
  int e;
  ShortestDigits(a, isFloat, &d, &e);
  if (a >= 1e-3 && a < 1e7) {
    if (e >= 0) {
      std::string ip = d.substr(0, std::min<size_t>(d.size(), size_t(e) + 1));
      while (ip.size() < size_t(e) + 1) ip.push_back('0');
      std::string fp = d.size() > size_t(e) + 1 ? d.substr(size_t(e) + 1) : "0";
      out += ip + "." + fp;
    } else {
      out += "0." + std::string(size_t(-e - 1), '0') + d;
    }
  } else {
    if (d.size() == 1) {
      // At least one digit follows the point, and it is the correctly
      // rounded second digit, not a padding zero (4.9E-324, not 5.0E-324).
      char buf[32];
      snprintf(buf, sizeof buf, "%.1e", a);
      d = std::string(1, buf[0]) + buf[2];
      e = atoi(strchr(buf, 'e') + 1);
    }
    out += d.substr(0, 1) + "." + d.substr(1) + "E" + std::to_string(e);
  }
  return out;
}

bool IsJavaSpace(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

std::string JavaDoubleToString(double v) { return Format(v, false); }
std::string JavaFloatToString(float v) { return Format(double(v), true); }

// Checks s against Java's floating-point literal grammar (as accepted by
// Double.parseDouble) and yields the part strtod/strtof should read.
bool JavaParseFloating(const std::string& input, bool isFloat, double* out) {
  size_t b = 0, e = input.size();
  while (b < e && IsJavaSpace(input[b])) ++b;
  while (e > b && IsJavaSpace(input[e - 1])) --e;
  std::string s = input.substr(b, e - b);
  if (s.empty()) return false;
  size_t i = 0;
  bool neg = false;
  if (s[i] == '+' || s[i] == '-') neg = s[i++] == '-';
  std::string rest = s.substr(i);
  if (rest == "NaN") { *out = NAN; return true; }
  if (rest == "Infinity") { *out = neg ? -INFINITY : INFINITY; return true; }
  std::string body;
  if (rest.size() > 2 && rest[0] == '0' && (rest[1] == 'x' || rest[1] == 'X')) {
    // Hexadecimal: 0x digits [. digits] p [+-] digits, optional suffix.
    size_t k = 2, mant = 0;
    while (k < rest.size() && isxdigit(static_cast<unsigned char>(rest[k]))) ++k, ++mant;
    if (k < rest.size() && rest[k] == '.') {
      ++k;
      while (k < rest.size() && isxdigit(static_cast<unsigned char>(rest[k]))) ++k, ++mant;
    }
    if (mant == 0 || k >= rest.size() || (rest[k] != 'p' && rest[k] != 'P')) return false;
    ++k;
    if (k < rest.size() && (rest[k] == '+' || rest[k] == '-')) ++k;
    size_t ed = 0;
    while (k < rest.size() && isdigit(static_cast<unsigned char>(rest[k]))) ++k, ++ed;
    if (ed == 0) return false;
    body = rest.substr(0, k);
    if (k < rest.size() && strchr("fFdD", rest[k]) && k + 1 == rest.size()) { /* suffix */ }
    else if (k != rest.size()) return false;
  } else {
    size_t k = 0, mant = 0;
    while (k < rest.size() && isdigit(static_cast<unsigned char>(rest[k]))) ++k, ++mant;
    if (k < rest.size() && rest[k] == '.') {
      ++k;
      while (k < rest.size() && isdigit(static_cast<unsigned char>(rest[k]))) ++k, ++mant;
    }
    if (mant == 0) return false;
    if (k < rest.size() && (rest[k] == 'e' || rest[k] == 'E')) {
      ++k;
      if (k < rest.size() && (rest[k] == '+' || rest[k] == '-')) ++k;
      size_t ed = 0;
      while (k < rest.size() && isdigit(static_cast<unsigned char>(rest[k]))) ++k, ++ed;
      if (ed == 0) return false;
    }
    body = rest.substr(0, k);
    if (k < rest.size()) {
      if (!(strchr("fFdD", rest[k]) && k + 1 == rest.size())) return false;
    }
  }
  std::string text = (neg ? "-" : "") + body;
  // Read straight to the target type: going through double first could
  // round twice for a float.
  *out = isFloat ? double(strtof(text.c_str(), nullptr)) : strtod(text.c_str(), nullptr);
  return true;
}
