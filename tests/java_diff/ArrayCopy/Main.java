// System.arraycopy of every element type: overlapping moves both ways,
// unaligned lengths and positions, the checks in Java's order (null, store,
// bounds, negative length, overflowing position + length), and a reference
// copy that stops at the first element the destination cannot hold, keeping
// the elements before it.
public class Main {
    static String kind(Throwable t) {
        String n = t.getClass().getName();
        return n.substring(n.lastIndexOf('.') + 1) + (t.getMessage() == null ? "" : "(" + t.getMessage() + ")");
    }

    static String copy(Object src, int sp, Object dst, int dp, int n) {
        try {
            System.arraycopy(src, sp, dst, dp, n);
            return "ok";
        } catch (Throwable t) {
            return kind(t);
        }
    }

    static String ints(int[] a) {
        StringBuffer sb = new StringBuffer();
        for (int i = 0; i < a.length; i++) sb.append(a[i]).append(i + 1 < a.length ? "," : "");
        return sb.toString();
    }

    static String objects(Object[] a) {
        StringBuffer sb = new StringBuffer();
        for (int i = 0; i < a.length; i++) sb.append(a[i]).append(i + 1 < a.length ? "," : "");
        return sb.toString();
    }

    static void primitives() {
        int[] lengths = {0, 1, 2, 3, 4, 5, 7, 8, 9, 17, 33};
        for (int li = 0; li < lengths.length; li++) {
            int n = lengths[li];
            for (int sp = 0; sp < 4; sp++)
                for (int dp = 0; dp < 4; dp++) {
                    byte[] b = new byte[40];
                    char[] c = new char[40];
                    short[] s = new short[40];
                    int[] i = new int[40];
                    long[] l = new long[40];
                    float[] f = new float[40];
                    double[] d = new double[40];
                    boolean[] z = new boolean[40];
                    for (int k = 0; k < 40; k++) {
                        b[k] = (byte) (k * 7 + 1);
                        c[k] = (char) (k * 1031 + 3);
                        s[k] = (short) (k * -517);
                        i[k] = k * 0x01010101;
                        l[k] = k * 0x0101010101010101L;
                        f[k] = k + 0.25f;
                        d[k] = k - 0.125;
                        z[k] = k % 3 == 0;
                    }
                    // Within one array, source below and above the
                    // destination.
                    System.arraycopy(b, sp, b, dp + 1, n);
                    System.arraycopy(c, sp + 1, c, dp, n);
                    System.arraycopy(s, sp, s, dp + 2, n);
                    System.arraycopy(i, sp + 3, i, dp, n);
                    System.arraycopy(l, sp, l, dp + 1, n);
                    System.arraycopy(f, sp + 1, f, dp, n);
                    System.arraycopy(d, sp, d, dp + 3, n);
                    System.arraycopy(z, sp + 2, z, dp, n);
                    long h = 17;
                    for (int k = 0; k < 40; k++) {
                        h = h * 31 + b[k];
                        h = h * 31 + c[k];
                        h = h * 31 + s[k];
                        h = h * 31 + i[k];
                        h = h * 31 + l[k];
                        h = h * 31 + Float.floatToIntBits(f[k]);
                        h = h * 31 + Double.doubleToLongBits(d[k]);
                        h = h * 31 + (z[k] ? 1 : 0);
                    }
                    System.out.print(Long.toHexString(h) + (dp == 3 ? "\n" : " "));
                }
        }
        // Between two arrays.
        int[] a = {1, 2, 3, 4, 5, 6, 7, 8};
        int[] t = new int[10];
        System.arraycopy(a, 2, t, 5, 5);
        System.out.println("two arrays: " + ints(t));
        int[] up = {1, 2, 3, 4, 5, 6, 7, 8};
        System.arraycopy(up, 0, up, 1, up.length - 1);
        int[] down = {1, 2, 3, 4, 5, 6, 7, 8};
        System.arraycopy(down, 1, down, 0, down.length - 1);
        System.out.println("shift up: " + ints(up) + "  shift down: " + ints(down));
    }

    static void checks() {
        int[] i4 = new int[4];
        long[] l4 = new long[4];
        Object[] o4 = new Object[4];
        String[] s4 = {"a", "b", "c", "d"};
        Object[][] rows = {
            {null, i4}, {i4, null}, {i4, l4}, {l4, i4}, {i4, o4}, {o4, i4}, {"text", i4}, {i4, "text"},
            {new Object(), new Object()},
        };
        for (int k = 0; k < rows.length; k++)
            System.out.println("pair " + k + ": " + copy(rows[k][0], 0, rows[k][1], 0, 1)
                               + " (bad bounds too: " + copy(rows[k][0], -1, rows[k][1], 0, 9) + ")");
        int[][] bounds = {
            {0, 0, 0}, {4, 4, 0}, {5, 0, 0}, {0, 5, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 4},
            {1, 0, 4}, {0, 1, 4}, {3, 3, 1}, {3, 3, 2}, {4, 0, -1}, {1, 1, 0x7fffffff},
            {0x7fffffff, 0, 1}, {0, 0x7fffffff, 1}, {0x7ffffffe, 0, 3},
        };
        for (int k = 0; k < bounds.length; k++) {
            int[] src = {1, 2, 3, 4};
            int[] dst = {9, 9, 9, 9};
            String r = copy(src, bounds[k][0], dst, bounds[k][1], bounds[k][2]);
            System.out.println("bounds " + bounds[k][0] + " " + bounds[k][1] + " " + bounds[k][2] + ": " + r
                               + " " + ints(dst));
        }
        System.out.println("strings into objects: " + copy(s4, 0, o4, 0, 4) + " " + objects(o4));
        Object[] mixed = {"x", "y", new Integer(7), "z"};
        String[] into = {"-", "-", "-", "-"};
        System.out.println("misfit in the middle: " + copy(mixed, 0, into, 0, 4) + " " + objects(into));
        Object[] nulls = {null, "p", null, "q"};
        System.out.println("nulls fit anywhere: " + copy(nulls, 0, into, 0, 4) + " " + objects(into));
        Object[] self = {"1", "2", "3", "4", "5"};
        System.out.println("objects overlap: " + copy(self, 0, self, 1, 4) + " " + objects(self));
        Comparable[] cmp = new Comparable[3];
        Object[] ints = {new Integer(1), "two", new Object()};
        System.out.println("through an interface: " + copy(ints, 0, cmp, 0, 3) + " " + objects(cmp));
        Object[][] nested = new Object[2][];
        System.out.println("arrays as elements: " + copy(new Object[] {new int[0], new String[0]}, 0, nested, 0, 2)
                           + " " + (nested[0] == null ? "null" : "set") + " " + (nested[1] == null ? "null" : "set"));
    }

    // The failure is raised in System.arraycopy's frame, above its caller's.
    static void trace() {
        try {
            System.arraycopy(new int[2], 0, new int[1], 0, 2);
        } catch (ArrayIndexOutOfBoundsException e) {
            e.printStackTrace(System.out);
        }
    }

    public static void main(String[] args) {
        primitives();
        checks();
        trace();
    }
}
