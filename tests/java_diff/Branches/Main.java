// Compares and branches of every kind, on edge pairs: against zero, two
// ints, two longs, references and null, and conditions kept as values.
public class Main {
    static int[] ints = {Integer.MIN_VALUE, Integer.MIN_VALUE + 1, -1, 0, 1, Integer.MAX_VALUE - 1, Integer.MAX_VALUE};
    static long[] longs = {Long.MIN_VALUE, -0x100000000L, -0xffffffffL, -1, 0, 1, 0xffffffffL, 0x100000000L,
                           0x1ffffffffL, Long.MAX_VALUE};

    // Against zero: ifeq ifne iflt ifge ifgt ifle.
    static String zero(int a) {
        String s = "";
        if (a == 0) s += "eq "; else s += "-- ";
        if (a != 0) s += "ne "; else s += "-- ";
        if (a < 0) s += "lt "; else s += "-- ";
        if (a >= 0) s += "ge "; else s += "-- ";
        if (a > 0) s += "gt "; else s += "-- ";
        if (a <= 0) s += "le"; else s += "--";
        return s;
    }

    // Two ints: if_icmpeq .. if_icmple.
    static String two(int a, int b) {
        String s = "";
        if (a == b) s += "eq "; else s += "-- ";
        if (a != b) s += "ne "; else s += "-- ";
        if (a < b) s += "lt "; else s += "-- ";
        if (a >= b) s += "ge "; else s += "-- ";
        if (a > b) s += "gt "; else s += "-- ";
        if (a <= b) s += "le"; else s += "--";
        return s;
    }

    // Against constants, so the compare takes an immediate.
    static String immediate(int a) {
        String s = "";
        if (a < 1) s += "<1 ";
        if (a > -1) s += ">-1 ";
        if (a == Integer.MIN_VALUE) s += "=MIN ";
        if (a >= Integer.MAX_VALUE) s += ">=MAX ";
        if (a <= 0x7ffffffe) s += "<=MAX-1 ";
        if (a != 1000000) s += "!=1e6";
        return s;
    }

    // Two longs: lcmp fused with each branch.
    static String longTwo(long a, long b) {
        String s = "";
        if (a == b) s += "eq "; else s += "-- ";
        if (a != b) s += "ne "; else s += "-- ";
        if (a < b) s += "lt "; else s += "-- ";
        if (a >= b) s += "ge "; else s += "-- ";
        if (a > b) s += "gt "; else s += "-- ";
        if (a <= b) s += "le"; else s += "--";
        return s;
    }

    static String longZero(long a) {
        String s = "";
        if (a == 0) s += "eq "; else s += "-- ";
        if (a < 0) s += "lt "; else s += "-- ";
        if (a > 0) s += "gt "; else s += "-- ";
        if (a >= 0x100000000L) s += "ge2^32 "; else s += "-- ";
        if (a < -0xffffffffL) s += "lt-(2^32-1)"; else s += "--";
        return s;
    }

    // Conditions used as values, and a compare with two uses.
    static boolean less(int a, int b) { return a < b; }
    static boolean lessOrEqual(long a, long b) { return a <= b; }
    static int sign3(int a, int b) {
        int c = a < b ? -1 : (a == b ? 0 : 1);
        return c * 10 + c;
    }

    // A shift by a variable count of 0 leaves the flags alone; the test that
    // follows must not read them.
    static String shiftThenTest(int x, int n) {
        int y = x << n;
        String s = y == 0 ? "zero" : "nonzero";
        int z = x >>> n;
        s += z < 0 ? " negative" : " nonnegative";
        int w = x >> n;
        s += w != 0 ? " set" : " clear";
        return s;
    }

    static String subtractThenTest(int a, int b) {
        int d = a - b;
        if (d < 0) return "diff<0";
        if (d == 0) return "diff=0";
        return "diff>0";
    }

    static String refs(Object a, Object b) {
        String s = "";
        if (a == b) s += "same "; else s += "differ ";
        if (a != b) s += "ne "; else s += "-- ";
        if (a == null) s += "anull "; else s += "a ";
        if (b != null) s += "b"; else s += "bnull";
        return s;
    }

    static int loopDown(int n) {
        int count = 0;
        for (int i = n; i > 0; i--) count++;
        return count;
    }

    static int loopUpTo(int from, int to) {
        int count = 0;
        for (int i = from; i < to && count < 100; i++) count++;
        return count;
    }

    static String logic(int a, int b) {
        boolean x = a > 0 && b > 0;
        boolean y = a > 0 || b > 0;
        boolean z = !(a == b);
        return (x ? "and " : "-- ") + (y ? "or " : "-- ") + (z ? "not" : "--") + ((a > b) ^ (b > 0) ? " xor" : " --");
    }

    public static void main(String[] args) {
        for (int i = 0; i < ints.length; i++) {
            System.out.println("zero " + ints[i] + ": " + zero(ints[i]));
            System.out.println("imm " + ints[i] + ": " + immediate(ints[i]));
            for (int j = 0; j < ints.length; j++) {
                int a = ints[i], b = ints[j];
                System.out.println("two " + a + " " + b + ": " + two(a, b) + " less " + less(a, b)
                        + " sign3 " + sign3(a, b) + " sub " + subtractThenTest(a, b) + " logic " + logic(a, b));
            }
        }
        for (int i = 0; i < longs.length; i++) {
            System.out.println("lzero " + longs[i] + ": " + longZero(longs[i]));
            for (int j = 0; j < longs.length; j++)
                System.out.println("ltwo " + longs[i] + " " + longs[j] + ": " + longTwo(longs[i], longs[j])
                        + " le " + lessOrEqual(longs[i], longs[j]));
        }
        int[] xs = {0, 1, -1, 0x80000000, 0x40000000};
        int[] ns = {0, 1, 31, 32, 33};
        for (int i = 0; i < xs.length; i++)
            for (int j = 0; j < ns.length; j++)
                System.out.println("shift test " + xs[i] + " " + ns[j] + ": " + shiftThenTest(xs[i], ns[j]));
        Object o = new Object();
        Object p = new Object();
        System.out.println("refs o o: " + refs(o, o));
        System.out.println("refs o p: " + refs(o, p));
        System.out.println("refs null o: " + refs(null, o));
        System.out.println("refs o null: " + refs(o, null));
        System.out.println("refs null null: " + refs(null, null));
        System.out.println("loop down 5 " + loopDown(5) + " 0 " + loopDown(0) + " MIN " + loopDown(Integer.MIN_VALUE));
        System.out.println("loop up MAX-3..MAX " + loopUpTo(Integer.MAX_VALUE - 3, Integer.MAX_VALUE)
                + " MIN..MIN+5 " + loopUpTo(Integer.MIN_VALUE, Integer.MIN_VALUE + 5) + " 5..5 " + loopUpTo(5, 5));
    }
}
