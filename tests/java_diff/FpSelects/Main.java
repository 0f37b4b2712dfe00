// Conditional values chosen by a float or double compare while the chosen
// ints arrive in the registers the compare's result needs; every relation,
// with NaN and signed zeros, and the compare's value kept for a second use.
public class Main {
    static int gt(float p, float q, int x, int y) { return p > q ? x : y; }
    static int ge(float p, float q, int x, int y) { return p >= q ? x : y; }
    static int lt(float p, float q, int x, int y) { return p < q ? x : y; }
    static int le(float p, float q, int x, int y) { return p <= q ? x : y; }
    static int eq(float p, float q, int x, int y) { return p == q ? x : y; }
    static int ne(float p, float q, int x, int y) { return p != q ? x : y; }
    static int dgt(double p, double q, int x, int y) { return p > q ? x : y; }
    static int dle(double p, double q, int x, int y) { return p <= q ? x : y; }
    static int deq(double p, double q, int x, int y) { return p == q ? x : y; }
    static int zero(int x, double p, int y) { return p < 0 ? x : y; }
    static int twice(float p, float q, int x, int y) { int a = p > q ? x : y; int b = p > q ? y : x; return a * 10 + b; }
    static int sum(float p, float q, int x, int y) { return (p > q ? x : y) + (p < q ? x : y) + x + y; }

    public static void main(String[] args) {
        float[] fs = {-1f, -0f, 0f, 1f, Float.NaN, Float.POSITIVE_INFINITY};
        for (int i = 0; i < fs.length; i++) {
            StringBuffer s = new StringBuffer();
            for (int j = 0; j < fs.length; j++) {
                float p = fs[i], q = fs[j];
                s.append(gt(p, q, 1, 2)).append(ge(p, q, 1, 2)).append(lt(p, q, 1, 2)).append(le(p, q, 1, 2))
                 .append(eq(p, q, 1, 2)).append(ne(p, q, 1, 2)).append(dgt(p, q, 1, 2)).append(dle(p, q, 1, 2))
                 .append(deq(p, q, 1, 2)).append(' ').append(twice(p, q, 3, 4)).append(' ')
                 .append(sum(p, q, 5, 6)).append(" | ");
            }
            System.out.println(fs[i] + ": " + s + zero(7, fs[i], 8));
        }
    }
}
