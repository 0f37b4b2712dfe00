// Chains of dependent floating-point locals in loops, where one rounded
// value is stored into two locals (or a local and an element) at once;
// strict and default methods, doubles and floats.
public class Main {
    static double chain(double a0) {
        double a = a0, b = a0;
        double x0 = 0, x1 = 0, x2 = 0, x3 = 0, x4 = 0, x5 = 0, x6 = 0, x7 = 0, x8 = 0, x9 = 0;
        int n = 0;
        while (a == b && n < 5) {
            x0 = a; x1 = x0 + 1; x2 = x1 + 1; x3 = x2 + 1; x4 = x3 + 1;
            x5 = x4 + 1; x6 = x5 + 1; x7 = x6 + 1; x8 = x7 + 1; x9 = x8 + 1;
            a = x9; b = a + 1; n++;
        }
        return x0 + x1 + x2 + x3 + x4 + x5 + x6 + x7 + x8 + x9 + a + b + n;
    }

    static strictfp double strictChain(double a, int n) {
        double x = a, y = a;
        for (int i = 0; i < n; i++) {
            double t = x * 1.5;
            x = t; y = t;  // one rounded product, two locals
            x = x - y / 3;
        }
        return x + y;
    }

    static float floatChain(float a, int n) {
        float p = a, q = a, r = a;
        do {
            p = q * 0.5f + r; q = p; r = p - 1;
        } while (--n > 0);
        return p + q + r;
    }

    static double[] cells = new double[4];
    static strictfp double intoElement(double a) {
        double s = 0;
        for (int i = 0; i < cells.length; i++) {
            double v = a * i;
            cells[i] = v; s = v;
        }
        return s + cells[1];
    }

    public static void main(String[] args) {
        System.out.println(chain(1.5) + " " + chain(-0.0) + " " + chain(Double.NaN) + " " + chain(1e308));
        System.out.println(strictChain(1, 10) + " " + strictChain(1e300, 40) + " " + strictChain(-3.25, 3));
        System.out.println(floatChain(3f, 7) + " " + floatChain(1e38f, 3) + " " + floatChain(Float.MIN_VALUE, 2));
        System.out.println(intoElement(0.1) + " " + intoElement(1e308) + " " + cells[3]);
    }
}
