// float and double arithmetic, compares and conversions on edge inputs:
// NaN, both zeros, infinities, the smallest and largest values, and values
// beyond the int and long ranges. Results print as bit patterns (NaNs
// collapse to the canonical one), so no decimal formatting is involved.
public class Main {
    static String[] fnames = {"NaN", "-inf", "-max", "-3e9", "-2.5", "-1", "-minNormal", "-min", "-0", "0", "min",
                              "minNormal", "0.5", "1", "1.5", "2.5", "2^31", "3e9", "2^63", "1e20", "max", "inf"};
    static float[] floats = {Float.NaN, Float.NEGATIVE_INFINITY, -Float.MAX_VALUE, -3e9f, -2.5f, -1f,
                             -Float.intBitsToFloat(0x00800000), -Float.MIN_VALUE, -0.0f, 0.0f, Float.MIN_VALUE,
                             Float.intBitsToFloat(0x00800000), 0.5f, 1f, 1.5f, 2.5f, 2147483648f, 3e9f,
                             9223372036854775808f, 1e20f, Float.MAX_VALUE, Float.POSITIVE_INFINITY};
    static String[] dnames = {"NaN", "-inf", "-max", "-1e19", "-2^31-1", "-2.5", "-1", "-min", "-0", "0", "min",
                              "minNormal", "0.1", "0.5", "1", "1.5", "2^31-0.5", "2^31", "2^53+1", "2^63", "fmax*2",
                              "max", "inf"};
    static double[] doubles = {Double.NaN, Double.NEGATIVE_INFINITY, -Double.MAX_VALUE, -1e19, -2147483649.0, -2.5,
                               -1, -Double.MIN_VALUE, -0.0, 0.0, Double.MIN_VALUE, Double.longBitsToDouble(0x0010000000000000L),
                               0.1, 0.5, 1, 1.5, 2147483647.5, 2147483648.0, 9007199254740993.0, 9223372036854775808.0,
                               Float.MAX_VALUE * 2.0, Double.MAX_VALUE, Double.POSITIVE_INFINITY};
    static int[] ints = {Integer.MIN_VALUE, -16777217, -1, 0, 1, 16777217, Integer.MAX_VALUE};
    static long[] longs = {Long.MIN_VALUE, -9007199254740993L, -1, 0, 1, 0x7fffffffffL, 9007199254740993L, Long.MAX_VALUE};

    static float fadd(float a, float b) { return a + b; }
    static float fsub(float a, float b) { return a - b; }
    static float fmul(float a, float b) { return a * b; }
    static float fdiv(float a, float b) { return a / b; }
    static float frem(float a, float b) { return a % b; }
    static float fneg(float a) { return -a; }
    static double dadd(double a, double b) { return a + b; }
    static double dsub(double a, double b) { return a - b; }
    static double dmul(double a, double b) { return a * b; }
    static double ddiv(double a, double b) { return a / b; }
    static double drem(double a, double b) { return a % b; }
    static double dneg(double a) { return -a; }

    static String fcompare(float a, float b) {
        return (a < b ? "<" : "-") + (a <= b ? "<=" : "-") + (a == b ? "==" : "-") + (a != b ? "!=" : "-")
                + (a >= b ? ">=" : "-") + (a > b ? ">" : "-");
    }

    static String dcompare(double a, double b) {
        return (a < b ? "<" : "-") + (a <= b ? "<=" : "-") + (a == b ? "==" : "-") + (a != b ? "!=" : "-")
                + (a >= b ? ">=" : "-") + (a > b ? ">" : "-");
    }

    static int f2i(float a) { return (int) a; }
    static long f2l(float a) { return (long) a; }
    static double f2d(float a) { return a; }
    static int d2i(double a) { return (int) a; }
    static long d2l(double a) { return (long) a; }
    static float d2f(double a) { return (float) a; }
    static float i2f(int a) { return a; }
    static double i2d(int a) { return a; }
    static float l2f(long a) { return a; }
    static double l2d(long a) { return a; }
    static byte d2b(double a) { return (byte) a; }
    static char f2c(float a) { return (char) a; }

    static String fb(float f) { return Integer.toHexString(Float.floatToIntBits(f)); }
    static String db(double d) { return Long.toHexString(Double.doubleToLongBits(d)); }
    // A product or quotient that lands below the smallest normal double may
    // be computed with a wider exponent and rounded twice outside strictfp
    // code, which Java allows; its bits are not compared.
    static String dbNormal(double d) {
        return d != 0 && Math.abs(d) < Double.longBitsToDouble(0x0010000000000000L) ? "subnormal" : db(d);
    }

    static void floatBinaries() {
        for (int i = 0; i < floats.length; i++)
            for (int j = 0; j < floats.length; j++) {
                float a = floats[i], b = floats[j];
                System.out.println("f " + fnames[i] + " " + fnames[j] + ": + " + fb(fadd(a, b)) + " - " + fb(fsub(a, b))
                        + " * " + fb(fmul(a, b)) + " / " + fb(fdiv(a, b)) + " % " + fb(frem(a, b)) + " "
                        + fcompare(a, b));
            }
    }

    static void doubleBinaries() {
        for (int i = 0; i < doubles.length; i++)
            for (int j = 0; j < doubles.length; j++) {
                double a = doubles[i], b = doubles[j];
                System.out.println("d " + dnames[i] + " " + dnames[j] + ": + " + db(dadd(a, b)) + " - " + db(dsub(a, b))
                        + " * " + dbNormal(dmul(a, b)) + " / " + dbNormal(ddiv(a, b)) + " % " + db(drem(a, b)) + " "
                        + dcompare(a, b));
            }
    }

    static void conversions() {
        for (int i = 0; i < floats.length; i++) {
            float a = floats[i];
            System.out.println("f " + fnames[i] + ": neg " + fb(fneg(a)) + " f2i " + f2i(a) + " f2l " + f2l(a) + " f2d "
                    + db(f2d(a)) + " f2c " + (int) f2c(a));
        }
        for (int i = 0; i < doubles.length; i++) {
            double a = doubles[i];
            System.out.println("d " + dnames[i] + ": neg " + db(dneg(a)) + " d2i " + d2i(a) + " d2l " + d2l(a) + " d2f "
                    + fb(d2f(a)) + " d2b " + d2b(a));
        }
        for (int i = 0; i < ints.length; i++)
            System.out.println("i " + ints[i] + ": i2f " + fb(i2f(ints[i])) + " i2d " + db(i2d(ints[i])));
        for (int i = 0; i < longs.length; i++)
            System.out.println("l " + longs[i] + ": l2f " + fb(l2f(longs[i])) + " l2d " + db(l2d(longs[i])));
    }

    public static void main(String[] args) {
        conversions();
        floatBinaries();
        doubleBinaries();
    }
}
