// The library methods compiled code computes in line (square root, power,
// integer abs, min and max, the clock) against the library's own results, as
// raw bit patterns, on edge arguments: both zeros, NaNs of either sign and
// with a payload, infinities, the largest and subnormal values. A strictfp
// class makes the same calls.
public class Main {
    static double[] doubles = {0.0, -0.0, Double.NaN, Double.longBitsToDouble(0xfff8000000000000L),
                               Double.longBitsToDouble(0x7ff8000000001234L), Double.POSITIVE_INFINITY,
                               Double.NEGATIVE_INFINITY, Double.MAX_VALUE, -Double.MAX_VALUE, Double.MIN_VALUE,
                               -Double.MIN_VALUE, Double.longBitsToDouble(0x000fffffffffffffL),
                               Double.longBitsToDouble(0x0010000000000000L), 1e-300, 1e300, 0.5, 1.0, -1.0, 2.0,
                               3.0, -2.5, 10.0, 0.1, 1.0000000000000002, 0.9999999999999999, 2.0e-8, 123456789.0,
                               4503599627370497.0, -3.0, 1.5, -0.5};
    static int[] ints = {Integer.MIN_VALUE, Integer.MIN_VALUE + 1, -65536, -1, 0, 1, 65536, Integer.MAX_VALUE};
    static long[] longs = {Long.MIN_VALUE, Long.MIN_VALUE + 1, -4294967296L, -4294967295L, -1, 0, 1,
                           4294967295L, Long.MAX_VALUE};

    static String bits(double d) { return Long.toHexString(Double.doubleToRawLongBits(d)); }
    // Arithmetic on two NaNs may keep either one's sign and payload, so
    // results computed further are printed with NaNs made canonical.
    static String value(double d) { return Long.toHexString(Double.doubleToLongBits(d)); }

    static double sqrt(double a) { return Math.sqrt(a); }
    static double pow(double a, double b) { return Math.pow(a, b); }
    // The results feed further arithmetic without a store between.
    static double sqrtSum(double a, double b) { return Math.sqrt(a) + Math.sqrt(b) * 0.5; }
    static double powTimes(double a, double b) { return Math.pow(a, b) * a - Math.pow(b, a); }
    static int iabs(int a) { return Math.abs(a); }
    static long labs(long a) { return Math.abs(a); }
    static int imax(int a, int b) { return Math.max(a, b); }
    static int imin(int a, int b) { return Math.min(a, b); }
    static int mixed(int a, int b) { return Math.max(Math.abs(a), Math.min(a, b)) + Math.min(Math.abs(b), a); }

    public static void main(String[] args) {
        StringBuffer sb = new StringBuffer();
        for (int i = 0; i < doubles.length; i++) {
            double a = doubles[i];
            System.out.println("sqrt " + bits(a) + " = " + bits(sqrt(a)) + " " + bits(Strict.sqrt(a)));
        }
        for (int i = 0; i < doubles.length; i++) {
            sb.setLength(0);
            for (int j = 0; j < doubles.length; j++) {
                double a = doubles[i], b = doubles[j];
                sb.append(' ').append(bits(pow(a, b)));
                if (!bits(pow(a, b)).equals(bits(Strict.pow(a, b)))) sb.append("!strict");
            }
            System.out.println("pow " + bits(doubles[i]) + ":" + sb);
        }
        for (int i = 0; i < doubles.length; i += 3)
            for (int j = 1; j < doubles.length; j += 4)
                System.out.println("sums " + value(sqrtSum(doubles[i], doubles[j])) + " "
                                   + value(powTimes(doubles[i], doubles[j])));
        for (int i = 0; i < ints.length; i++) {
            sb.setLength(0);
            sb.append("int ").append(ints[i]).append(" abs ").append(iabs(ints[i]));
            for (int j = 0; j < ints.length; j++)
                sb.append(' ').append(imax(ints[i], ints[j])).append('/').append(imin(ints[i], ints[j]))
                        .append('/').append(mixed(ints[i], ints[j]));
            System.out.println(sb);
        }
        for (int i = 0; i < longs.length; i++) System.out.println("long " + longs[i] + " abs " + labs(longs[i]));

        // The clock: plausible and never going back.
        long start = System.currentTimeMillis();
        long last = start;
        boolean backwards = false;
        for (int i = 0; i < 20000; i++) {
            long now = System.currentTimeMillis();
            if (now < last) backwards = true;
            last = now;
        }
        System.out.println("clock after 2020: " + (start > 1577836800000L) + ", backwards: " + backwards
                           + ", within a minute: " + (last - start < 60000));
    }
}

strictfp class Strict {
    static double sqrt(double a) { return Math.sqrt(a); }
    static double pow(double a, double b) { return Math.pow(a, b); }
}
