// Small methods whose graphs exercise the costing and ordering rules, one
// rule family each.
class CostOrderGraphs {
    // Operand 1 of the subtraction needs three registers, operand 0 two.
    static int weights(int a, int b, int c, int d) {
        return (a + 1) - (b - c) * (d ^ a);
    }

    // Register pairs; the multiplication by 6 calls the multiplication
    // routine, the one by 8 does not.
    static long pairs(long x, long y) {
        return (x + y) * 6 - (x & y) * 8;
    }

    static int helper(int v) {
        return v * 3 + 1;
    }

    // A call among the operands of an addition; a and b are used again
    // after it.
    static int withCall(int a, int b) {
        return a * b + helper(a - b);
    }

    static double fp(double x, double y, float f) {
        return x * y + (x - y) / f;
    }

    // A float that is only moved, never computed with.
    static void moveFloat(float[] dst, float v) {
        dst[1] = v;
    }

    // A division that may throw, two array stores and the return.
    static int storesAndThrow(int[] a, int i, int v) {
        int q = v / i;
        a[i] = q;
        a[0] = v;
        return q;
    }

    // An element load whose index is computed.
    static int load(int[] a, int i, int j) {
        return a[i + j] * 3;
    }

    int count;

    // A field store of a computed value.
    void setCount(int v) {
        count = v * 5 + 1;
    }
}
