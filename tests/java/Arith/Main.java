// Arithmetic edge cases of every primitive type. Values come through
// methods and arrays so that no compiler can fold them away.
public class Main {
    static int[] ints = {0, 1, -1, 7, -7, Integer.MAX_VALUE, Integer.MIN_VALUE, 0x55aa55aa};
    static long[] longs = {0L, 1L, -1L, 7L, -7L, Long.MAX_VALUE, Long.MIN_VALUE, 0x123456789abcdefL};
    static int[] shifts = {0, 1, 31, 32, 33, 63, 64, 65, -1, -31, -32};

    static int id(int x) { return x; }
    static long id(long x) { return x; }
    static float id(float x) { return x; }
    static double id(double x) { return x; }
    // Strict, so that each product overflows to infinity: elsewhere Java
    // lets a product keep a wider exponent (1e309 - 1e309 = 0).
    static strictfp double infMinusInf(double a) { return id(a) * 10 - id(a) * 10; }

    static String idiv(int a, int b) {
        try {
            return (a / b) + " " + (a % b);
        } catch (ArithmeticException e) {
            return "ArithmeticException: " + e.getMessage();
        }
    }

    static String ldiv(long a, long b) {
        try {
            return (a / b) + " " + (a % b);
        } catch (ArithmeticException e) {
            return "ArithmeticException: " + e.getMessage();
        }
    }

    public static void main(String[] args) {
        System.out.println("-- int");
        for (int i = 0; i < ints.length; i++) {
            int a = ints[i];
            System.out.println(a + ": +1 " + (a + 1) + " -1 " + (a - 1) + " *3 " + (a * 3) + " neg " + (-a)
                    + " ~ " + (~a) + " &f0 " + (a & 0xf0) + " | " + (a | 3) + " ^ " + (a ^ -1));
        }
        int[][] divs = {{7, 2}, {-7, 2}, {7, -2}, {-7, -2}, {Integer.MIN_VALUE, -1}, {Integer.MIN_VALUE, 1},
                        {5, 0}, {0, 0}, {Integer.MAX_VALUE, Integer.MIN_VALUE}};
        for (int i = 0; i < divs.length; i++) {
            System.out.println(divs[i][0] + " / % " + divs[i][1] + " = " + idiv(divs[i][0], id(divs[i][1])));
        }
        for (int i = 0; i < shifts.length; i++) {
            int s = shifts[i];
            int a = id(0x80000001);
            System.out.println("shift " + s + ": << " + (a << s) + " >> " + (a >> s) + " >>> " + (a >>> s));
        }
        int m = id(Integer.MAX_VALUE);
        m++;
        System.out.println("iinc wrap " + m);
        int c = id(1000);
        c += 127; c -= 128; c += 32767; c -= 32768;
        System.out.println("iinc steps " + c);

        System.out.println("-- long");
        for (int i = 0; i < longs.length; i++) {
            long a = longs[i];
            System.out.println(a + ": +1 " + (a + 1) + " -1 " + (a - 1) + " *3 " + (a * 3) + " neg " + (-a)
                    + " ~ " + (~a) + " hi*lo " + (a * 0x100000001L) + " cmp0 " + (a < 0 ? "<" : a > 0 ? ">" : "="));
        }
        long[][] ldivs = {{7, 2}, {-7, 2}, {7, -2}, {-7, -2}, {Long.MIN_VALUE, -1}, {Long.MIN_VALUE, 1},
                          {5, 0}, {0x100000000L, 3}, {-0x100000000L, 0x7fffffffL}, {Long.MAX_VALUE, 10}};
        for (int i = 0; i < ldivs.length; i++) {
            System.out.println(ldivs[i][0] + " / % " + ldivs[i][1] + " = " + ldiv(ldivs[i][0], id(ldivs[i][1])));
        }
        for (int i = 0; i < shifts.length; i++) {
            int s = shifts[i];
            long a = id(0x8000000180000001L);
            System.out.println("lshift " + s + ": << " + (a << s) + " >> " + (a >> s) + " >>> " + (a >>> s));
        }
        long big = id(0xffffffffL);
        System.out.println("l2i " + (int) big + " " + (int) id(0x1234567887654321L) + " i2l " + (long) id(-5));
        System.out.println("lcmp " + (id(-1L) < id(1L)) + " " + (id(0x100000000L) > id(0xffffffffL))
                + " " + (id(Long.MIN_VALUE) < id(Long.MAX_VALUE)));

        System.out.println("-- narrowing");
        int[] narrow = {0, 127, 128, 255, 256, -1, -128, -129, 32767, 32768, 65535, 65536, 0x12345678};
        for (int i = 0; i < narrow.length; i++) {
            int v = narrow[i];
            System.out.println(v + ": byte " + (byte) v + " short " + (short) v + " char " + (int) (char) v);
        }
        char ch = (char) id(0xffff);
        System.out.println("char arith " + (ch + 1) + " " + (int) ch + " " + (char) (ch + 66));

        System.out.println("-- float to int");
        double[] ds = {0.0, -0.0, 0.5, -0.5, 1.9, -1.9, 2147483647.0, 2147483648.0, -2147483649.0, 1e20, -1e20,
                       9.2233720368547758E18, -9.3e18, Double.NaN, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY};
        for (int i = 0; i < ds.length; i++) {
            double d = ds[i];
            float f = (float) d;
            System.out.println("d2i " + (int) d + " d2l " + (long) d + " f2i " + (int) f + " f2l " + (long) f);
        }

        System.out.println("-- compares");
        double nan = id(Double.NaN);
        float fnan = id(Float.NaN);
        double one = id(1.0);
        System.out.println("nan < 1 " + (nan < one) + " nan > 1 " + (nan > one) + " nan == nan " + (nan == nan)
                + " nan != nan " + (nan != nan) + " !(nan >= 1) " + !(nan >= one));
        System.out.println("fnan <= 1 " + (fnan <= 1.0f) + " fnan >= 1 " + (fnan >= 1.0f) + " fnan == fnan " + (fnan == fnan));
        double pz = id(0.0);
        double nz = id(-0.0);
        System.out.println("0.0 == -0.0 " + (pz == nz) + " 1/0.0 " + (1 / pz) + " 1/-0.0 " + (1 / nz));
        System.out.println("-0.0 prints " + nz + " " + (float) nz + " neg0 " + (-pz) + " 0-0 " + (pz - pz));
        System.out.println("inf " + (id(1e308) * 10) + " " + (id(-1e308) * 10) + " inf-inf " + infMinusInf(1e308));
        System.out.println("fdiv " + (id(1.0f) / id(0.0f)) + " " + (id(0.0f) / id(0.0f)) + " drem " + (id(5.5) % id(2.0))
                + " " + (id(-5.5) % id(2.0)) + " " + (id(5.5) % id(0.0)) + " frem " + (id(7.5f) % id(-2.0f)));
        System.out.println("d2f overflow " + (float) id(1e40) + " underflow " + (float) id(1e-50)
                + " " + (float) id(-1e-50));
        System.out.println("sums " + (id(0.5) + id(0.25)) + " " + (id(1.5f) * id(4.0f)) + " " + (id(100.0) / id(8.0))
                + " " + (id(-3.0f) - id(0.5f)));
        System.out.println("i2f " + (float) id(16777217) + " i2d " + (double) id(Integer.MIN_VALUE)
                + " l2d " + (double) id(1L << 53) + " l2f " + (float) id(Long.MAX_VALUE));
    }
}
