// Operations that need their operands or results in particular registers
// while the arguments arrive in those registers: a division whose divisor
// comes in EAX, a shift by a variable count, a rotate, and doubles negated
// and divided into fields.
public class Main {
    double a, b, c;
    static double sa, sb, sc;

    static int div(int n, int nz) { return nz / n; }
    static int rem(int n, int nz) { return nz % n; }
    static int divRem(int n, int nz) { return nz / n + 1000 * (nz % n); }
    static int divSelf(int n) { return n / n; }
    static int divAfterUse(int n, int nz) { int q = nz / n; return q + n + nz; }
    static int rotl(int v, int d) { return (v << d) | (v >>> (32 - d)); }
    static int rotr(int v, int d) { return (v >>> d) | (v << (32 - d)); }
    static int shiftBoth(int d, int v) { return (v << d) + (v >> d) + (d << v); }
    static long lshift(long v, int d) { return (v << d) ^ (v >>> d); }

    // A division by a constant inside the dividend of a remainder, which
    // keeps EDX for itself meanwhile (found by the fuzzer).
    static strictfp int remOfDifference(Object p0, int p1, long p2, byte p3) {
        int i1 = p1;
        byte b6 = p3;
        i1 = (((((i1 & 3) == 0) ? i1 : ((b6 <= b6) ? 0 : Integer.MAX_VALUE))) - (((((i1) / (16))) ^ (33))));
        return Integer.MAX_VALUE % i1;
    }

    void negateInto(double p, double q, double r) { a = -p / 3.5; b = -q / 3.5; c = -r / 3.5; }
    static void negateIntoStatic(double p, double q, double r) { sa = -p / 3.5; sb = -q / 3.5; sc = -r / 3.5; }
    static void negateIntoOther(Main m, double p, double q, double r) { m.a = -p / 3.5; m.b = -q / 3.5; m.c = -r / 3.5; }

    static Object m() { return new Object(); }

    public static void main(String[] args) {
        int[] ns = {1, -1, 2, 3, -7, 1000, Integer.MAX_VALUE, Integer.MIN_VALUE};
        int[] zs = {0, 1, -1, 100, -100, Integer.MAX_VALUE, Integer.MIN_VALUE};
        for (int i = 0; i < ns.length; i++) {
            StringBuffer s = new StringBuffer();
            for (int j = 0; j < zs.length; j++)
                s.append(div(ns[i], zs[j])).append('/').append(rem(ns[i], zs[j])).append('/')
                 .append(divRem(ns[i], zs[j])).append('/').append(divAfterUse(ns[i], zs[j])).append(' ');
            System.out.println(ns[i] + ": " + s + divSelf(ns[i]));
        }
        try {
            div(0, 5);
        } catch (ArithmeticException e) {
            System.out.println("div by zero");
        }
        try {
            rem(0, 5);
        } catch (ArithmeticException e) {
            System.out.println("rem by zero");
        }
        int[] rs = {65535, 65532, -7, 100, 12345678};
        for (int i = 0; i < rs.length; i++)
            System.out.println("rem " + remOfDifference(m(), rs[i], -69079L, (byte) 0) + " "
                               + remOfDifference(null, rs[i], 1L, (byte) -1));
        int[] ds = {0, 1, 7, 31, 32, 33, -1, -33};
        for (int i = 0; i < ds.length; i++)
            System.out.println("shift " + ds[i] + ": " + rotl(0x12345678, ds[i]) + " " + rotr(0x80000001, ds[i]) + " "
                               + shiftBoth(ds[i], -5) + " " + lshift(0x8000000000000001L, ds[i]));
        Main m = new Main();
        double[] vs = {1, -0.0, 3.5, Double.MAX_VALUE, Double.MIN_VALUE, Double.NaN, Double.NEGATIVE_INFINITY};
        for (int i = 0; i + 2 < vs.length; i++) {
            m.negateInto(vs[i], vs[i + 1], vs[i + 2]);
            negateIntoStatic(vs[i + 2], vs[i], vs[i + 1]);
            System.out.println(m.a + " " + m.b + " " + m.c + " | " + sa + " " + sb + " " + sc);
            negateIntoOther(m, vs[i + 1], vs[i + 2], vs[i]);
            System.out.println("  " + m.a + " " + m.b + " " + m.c);
        }
    }
}
