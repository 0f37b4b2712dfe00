// The arithmetic behind _CIpow (cipow.S): Java's Math.pow. The C library's
// pow agrees with Java except where C99 gives 1 and Java NaN: a NaN
// exponent (C: pow(1, NaN) = 1) and a base of magnitude 1 with an infinite
// exponent (C: pow(-1, ±inf) = 1). Those NaNs are the canonical quiet NaN,
// whatever NaN the exponent was, as the VM's own Math.pow gives them: compiled
// code calls this routine in place of the library method.
#include <cmath>

extern "C" __attribute__((visibility("hidden"))) double Win32CipowValue(double base,
                                                                         double exponent) {
  if (std::isnan(exponent)) return std::nan("");
  if (std::isinf(exponent) && std::fabs(base) == 1.0) return std::nan("");
  return std::pow(base, exponent);
}
