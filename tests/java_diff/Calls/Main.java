// Calls: recursion, many arguments and locals, long arguments, virtual and
// interface dispatch, synchronized methods, and exceptions thrown and
// caught across methods.
public class Main {
    interface Shape { int area(); }

    static class Square implements Shape {
        int side;
        Square(int side) { this.side = side; }
        public int area() { return side * side; }
        int scaled(int k) { return area() * k; }
    }

    static class Rect extends Square {
        int other;
        Rect(int a, int b) { super(a); other = b; }
        public int area() { return side * other; }
    }

    static class Counter {
        int count;
        long total;
        synchronized void add(int v) { count++; total += v; }
        synchronized int addAndThrow(int v) {
            count++;
            if (v < 0) throw new IllegalArgumentException();
            return count;
        }
        static int statics;
        static synchronized int bumpStatic() { return ++statics; }
    }

    static int fib(int n) { return n < 2 ? n : fib(n - 1) + fib(n - 2); }
    static long factorial(int n) { return n <= 1 ? 1 : n * factorial(n - 1); }
    static int ackermann(int m, int n) {
        if (m == 0) return n + 1;
        if (n == 0) return ackermann(m - 1, 1);
        return ackermann(m - 1, ackermann(m, n - 1));
    }
    static boolean isEven(int n) { return n == 0 ? true : isOdd(n - 1); }
    static boolean isOdd(int n) { return n == 0 ? false : isEven(n - 1); }
    static int depth(int n) { return n == 0 ? 0 : 1 + depth(n - 1); }

    static long manyArgs(int a, long b, int c, long d, int e, int f, long g, int h, int i, long j, int k, int l) {
        return a + b * 2 + c * 3 + d * 5 + e * 7 + f * 11 + g * 13 + h * 17 + i * 19 + j * 23 + k * 29 + l * 31;
    }

    static String mixedArgs(byte b, short s, char c, boolean z, int i, long j, Object o) {
        return b + " " + s + " " + (int) c + " " + z + " " + i + " " + j + " " + o;
    }

    long instanceLongs(long a, long b, long c) { return (a - b) * c + a; }

    static long longArgs(long a, long b) { return (a >>> 1) + (b >> 1) + (a ^ b); }
    static long longChain(long a) { return longArgs(a, ~a) + longArgs(a + 1, a - 1); }

    static int manyLocals(int seed) {
        int a0 = seed, a1 = a0 + 1, a2 = a1 * 3, a3 = a2 - a0, a4 = a3 ^ a1, a5 = a4 + a2, a6 = a5 * 7, a7 = a6 - a3;
        int a8 = a7 + a4, a9 = a8 ^ a5, b0 = a9 + a6, b1 = b0 - a7, b2 = b1 * 5, b3 = b2 + a8, b4 = b3 ^ a9;
        int b5 = b4 + b0, b6 = b5 - b1, b7 = b6 * 3, b8 = b7 + b2, b9 = b8 ^ b3, c0 = b9 + b4, c1 = c0 - b5;
        long l0 = (long) c1 * a0, l1 = l0 + b9, l2 = l1 * a3, l3 = l2 ^ l0, l4 = l3 - c0;
        int c2 = c1 + a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9;
        int c3 = c2 + b0 + b1 + b2 + b3 + b4 + b5 + b6 + b7 + b8 + b9;
        return c3 ^ (int) (l4 >> 7) ^ (int) l1 ^ (int) (l2 >>> 40);
    }

    static void thrower(int kind) {
        if (kind == 0) throw new IllegalStateException();
        if (kind == 1) throw new ArithmeticException();
        if (kind == 2) { int[] a = new int[1]; a[kind] = 1; }
        if (kind == 3) { Object o = null; o.hashCode(); }
        if (kind == 4) { int z = kind - 4; z = 10 / z; }
    }

    static int middle(int kind) {
        try {
            thrower(kind);
            return 0;
        } finally {
            Counter.statics += 100;
        }
    }

    static String catcher(int kind) {
        try {
            return "returned " + middle(kind);
        } catch (IllegalStateException e) {
            return "IllegalState";
        } catch (ArithmeticException e) {
            return "Arithmetic";
        } catch (IndexOutOfBoundsException e) {
            return "IndexOutOfBounds";
        } catch (RuntimeException e) {
            return e instanceof NullPointerException ? "NullPointer" : "Runtime";
        }
    }

    static int rethrow(int n) {
        try {
            if (n > 0) return rethrow(n - 1) + 1;
            throw new IllegalStateException();
        } catch (IllegalStateException e) {
            if (n < 3) throw e;
            return 1000;
        }
    }

    static int deepThrow(int n) {
        if (n == 0) throw new ArithmeticException();
        return deepThrow(n - 1) + 1;
    }

    static int virtualSum(Shape[] shapes) {
        int s = 0;
        for (int i = 0; i < shapes.length; i++) s += shapes[i].area();
        return s;
    }

    public static void main(String[] args) {
        for (int n = 0; n <= 20; n += 5)
            System.out.println("fib " + n + " " + fib(n) + " factorial " + factorial(n) + " even " + isEven(n)
                    + " odd " + isOdd(n) + " depth " + depth(n * 100));
        System.out.println("factorial 25 " + factorial(25) + " ackermann 2 3 " + ackermann(2, 3) + " 3 3 "
                + ackermann(3, 3));
        System.out.println("manyArgs " + manyArgs(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12) + " "
                + manyArgs(Integer.MIN_VALUE, Long.MAX_VALUE, -1, Long.MIN_VALUE, Integer.MAX_VALUE, 0, -1L, 1, -1,
                           0x100000000L, 7, -7));
        System.out.println("mixedArgs " + mixedArgs((byte) -128, (short) -32768, (char) 0xffff, true,
                Integer.MIN_VALUE, Long.MIN_VALUE, "o") + " / " + mixedArgs((byte) 127, (short) 32767, 'a', false,
                Integer.MAX_VALUE, Long.MAX_VALUE, null));
        Main m = new Main();
        System.out.println("instanceLongs " + m.instanceLongs(Long.MAX_VALUE, -1, 3) + " "
                + m.instanceLongs(0x100000000L, 0xffffffffL, -0x100000000L));
        long[] ls = {0, 1, -1, Long.MIN_VALUE, Long.MAX_VALUE, 0xffffffffL};
        for (int i = 0; i < ls.length; i++)
            System.out.println("longChain " + ls[i] + " " + longChain(ls[i]));
        int[] seeds = {0, 1, -1, 12345, Integer.MIN_VALUE, Integer.MAX_VALUE};
        for (int i = 0; i < seeds.length; i++)
            System.out.println("manyLocals " + seeds[i] + " " + manyLocals(seeds[i]));
        for (int k = 0; k <= 5; k++)
            System.out.println("catch " + k + ": " + catcher(k) + " statics " + Counter.statics);
        System.out.println("rethrow 5 " + rethrow(5));
        try {
            System.out.println("rethrow 2 " + rethrow(2));
        } catch (IllegalStateException e) {
            System.out.println("rethrow 2 IllegalState");
        }
        try {
            System.out.println("deepThrow " + deepThrow(50));
        } catch (ArithmeticException e) {
            System.out.println("deepThrow 50 Arithmetic");
        }
        Counter c = new Counter();
        for (int i = -3; i <= 3; i++) {
            c.add(i * 1000000007);
            String r;
            try {
                r = String.valueOf(c.addAndThrow(i));
            } catch (IllegalArgumentException e) {
                r = "IllegalArgument";
            }
            System.out.println("counter " + i + ": " + c.count + " " + c.total + " " + r + " static " + Counter.bumpStatic());
        }
        try {
            c.notify();
            System.out.println("counter still locked");
        } catch (IllegalMonitorStateException e) {
            System.out.println("counter released");
        }
        Shape[] shapes = {new Square(3), new Rect(2, 5), new Square(-4), new Rect(Integer.MAX_VALUE, 2)};
        System.out.println("virtual " + virtualSum(shapes) + " scaled " + ((Square) shapes[1]).scaled(3) + " "
                + ((Square) shapes[0]).scaled(-1));
    }
}
