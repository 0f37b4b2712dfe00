// Processor faults in compiled code become the Java exceptions they stand
// for: null accesses of every kind, caught in the method itself and in its
// caller; division and remainder by zero and the MIN_VALUE / -1 overflow;
// deep recursion ending in StackOverflowError, caught, and recursing again.
public class Main {
    int value = 7;
    int[] cells = new int[4];

    int get() {
        return value;
    }

    static int loadField(Main m) {
        return m.value;
    }

    static void storeField(Main m, int v) {
        m.value = v;
    }

    static int arrayLength(int[] a) {
        return a.length;
    }

    static int callOn(Main m) {
        return m.get();
    }

    static int catchHere(Main m) {
        try {
            return m.value;
        } catch (NullPointerException e) {
            return -1;
        }
    }

    static int divide(int a, int b) {
        return a / b;
    }

    static int remainder(int a, int b) {
        return a % b;
    }

    static long divideLong(long a, long b) {
        return a / b;
    }

    static int depth;

    static void recurse() {
        depth++;
        recurse();
    }

    static String attempt(int which) {
        try {
            switch (which) {
                case 0: return "field " + loadField(null);
                case 1: storeField(null, 3); return "store";
                case 2: return "length " + arrayLength(null);
                case 3: return "call " + callOn(null);
                case 4: return "div " + divide(5, 0);
                case 5: return "rem " + remainder(5, 0);
                case 6: return "ldiv " + divideLong(5L, 0L);
                default: return "none";
            }
        } catch (NullPointerException e) {
            return "NullPointerException " + which;
        } catch (ArithmeticException e) {
            return "ArithmeticException " + e.getMessage();
        }
    }

    public static void main(String[] args) {
        for (int i = 0; i <= 6; i++) System.out.println(attempt(i));
        Main m = new Main();
        System.out.println(loadField(m) + " " + callOn(m) + " " + arrayLength(m.cells) + " " + catchHere(null) + " " + catchHere(m));
        System.out.println(divide(Integer.MIN_VALUE, -1) + " " + remainder(Integer.MIN_VALUE, -1) + " "
                + divideLong(Long.MIN_VALUE, -1L) + " " + divide(-7, 2) + " " + remainder(-7, 2));
        for (int round = 0; round < 2; round++) {
            depth = 0;
            try {
                recurse();
            } catch (StackOverflowError e) {
                System.out.println("StackOverflowError " + round + " deep " + (depth > 1000));
            }
        }
    }
}
