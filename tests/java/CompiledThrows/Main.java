// Values and exceptions crossing between interpreted and compiled code: a
// static method returns its value to an interpreted caller, and exceptions
// raised in compiled code (bounds, null, division, an explicit throw) reach
// the interpreted caller with the stack trace of the compiled frames.
public class Main {
    static int add(int a, int b) {
        return a + b;
    }

    static int element(int[] a, int i) {
        return a[i];
    }

    static int length(int[] a) {
        return a.length;
    }

    static int divide(int a, int b) {
        return a / b;
    }

    static int twice(int[] a, int i) {
        return element(a, i) * 2;
    }

    static void trace(Throwable t) {
        t.printStackTrace(new java.io.PrintStream(new Frames(t instanceof ArrayIndexOutOfBoundsException), true));
    }

    public static void main(String[] args) {
        int[] a = {10, 20, 30};
        System.out.println(add(2, 3) + " " + add(Integer.MAX_VALUE, 1) + " " + element(a, 2) + " " + twice(a, 1));
        try {
            element(a, 3);
        } catch (ArrayIndexOutOfBoundsException e) {
            System.out.println("caught " + e.getClass().getName());
            trace(e);
        }
        try {
            twice(a, -1);
        } catch (ArrayIndexOutOfBoundsException e) {
            System.out.println("caught again");
            trace(e);
        }
        try {
            length(null);
        } catch (NullPointerException e) {
            System.out.println("caught " + e.getClass().getName());
            trace(e);
        }
        try {
            divide(1, 0);
        } catch (ArithmeticException e) {
            System.out.println("caught " + e.getMessage());
            trace(e);
        }
    }

    // The trace on the error stream; a bounds failure raised by compiled
    // code names no index, so its first line is cut at the class name.
    static class Frames extends java.io.OutputStream {
        private final boolean classOnly;
        private boolean firstLine = true;
        private boolean dropping;

        Frames(boolean classOnly) {
            this.classOnly = classOnly;
        }

        public void write(int b) {
            if (firstLine) {
                if (b == ':' && classOnly) dropping = true;
                if (b == '\n') {
                    firstLine = false;
                    dropping = false;
                }
                if (dropping) return;
            }
            System.err.write(b);
        }

        public void flush() {
            System.err.flush();
        }
    }
}
