// Stores to locals that are never read again, under conditions: with the
// store gone, a branch may lead to the block it would fall into anyway, or
// both arms of an if may be empty.
public class Main {
    static int thenOnly(int k) { int a = 0; if (k == 1) a = 3; return 0; }
    static int thenElse(int k) { int a; if (k == 1) a = 3; else a = 4; return k; }
    static long longCompare(long k) { long a = 0; if (k < 5) a = 3; return k + 1; }
    static double doubleCompare(double d) { double a = 0; if (d > 1.5) a = 2; return d * 2; }
    static int nullTest(Object o) { int a = 0; if (o == null) a = 1; return 7; }
    static int nested(int k, int j) {
        int a = 0;
        if (k > 0) { if (j > 0) a = 1; else a = 2; }
        return k - j;
    }
    static int inLoop(int n) {
        int s = 0;
        for (int i = 0; i < n; i++) { int t = 0; if (i % 3 == 0) t = i; s += i; }
        return s;
    }
    static int afterCall(int k) { int a = 0; if (Integer.toString(k).length() > 1) a = 5; return k; }
    static int withTry(int k) {
        int a = 0;
        try { if (k / (k - 2) > 0) a = 1; } catch (ArithmeticException e) { return -1; }
        return k;
    }

    public static void main(String[] args) {
        int[] ks = {-3, 0, 1, 2, 3, 99};
        for (int i = 0; i < ks.length; i++) {
            int k = ks[i];
            System.out.println(k + ": " + thenOnly(k) + " " + thenElse(k) + " " + longCompare(k) + " "
                               + doubleCompare(k) + " " + nullTest(k > 0 ? "x" : null) + " " + nested(k, 1 - k)
                               + " " + inLoop(k) + " " + afterCall(k) + " " + withTry(k));
        }
        System.out.println(doubleCompare(Double.NaN) + " " + longCompare(Long.MIN_VALUE));
    }
}
