// Small static, private and final methods run inside their callers: every
// result kind, arguments used twice or not at all, constants of the
// callee's class, branches with early returns, calls and allocation inside
// the callee, a callee within the caller's try block. Exceptions thrown in
// such a callee carry its frame in the trace and reach the handlers around
// the call, a null receiver included. A virtual method that a class loaded
// later overrides keeps dispatching.
public class Main {
    int x;
    long big;
    Object ref;
    static int counter;

    Main(int x) { this.x = x; big = x * 1000000007L; ref = this; }

    static int add(int a, int b) { return a + b; }
    static int twice(int a) { return a + a; }
    static int ignore(int a, int b) { return b; }
    static long mix(long a, int b, long c) { return a * b - c; }
    static boolean less(int a, int b) { return a < b; }
    static int sign(int a) {
        if (a < 0) return -1;
        if (a == 0) return 0;
        return 1;
    }
    static int clampedIndex(int[] a, int i) { return a[i]; }
    static int divide(int a, int b) { return a / b; }
    static void bump() { counter++; }
    static int constant() { return Other.VALUE + Other.value; }
    static String name(Object o) { return o == null ? "none" : o.getClass().getName(); }
    static Main make(int x) { return new Main(x); }
    static int viaCall(int a) { return sign(a) + Math.abs(a) + add(a, 1); }
    static void fail(String why) { throw new IllegalStateException(why); }

    private int getX() { return x; }
    private long getBig() { return big; }
    final Object getRef() { return ref; }
    final int plus(int k) { return x + k; }
    private void setX(int v) { x = v; }

    static void results() {
        StringBuffer sb = new StringBuffer();
        int[] ints = {Integer.MIN_VALUE, -7, -1, 0, 1, 7, Integer.MAX_VALUE};
        for (int i = 0; i < ints.length; i++) {
            int a = ints[i];
            sb.setLength(0);
            sb.append(add(a, 3)).append(' ').append(twice(a)).append(' ').append(ignore(a, -a)).append(' ')
                    .append(mix(a, a, 5L)).append(' ').append(less(a, 0)).append(' ').append(sign(a)).append(' ')
                    .append(viaCall(a)).append(' ').append(add(twice(a), sign(add(a, -1))));
            System.out.println(sb);
        }
        Main m = make(41);
        m.setX(m.getX() + 1);
        System.out.println(m.getX() + " " + m.getBig() + " " + (m.getRef() == m) + " " + m.plus(8) + " "
                           + name(m) + " " + name(null) + " " + constant());
        for (int i = 0; i < 5; i++) bump();
        System.out.println("counter " + counter);
    }

    // The trace without its first line: compiled code's bounds failures
    // carry no index message.
    static void trace(Throwable t) {
        Capture c = new Capture();
        t.printStackTrace(new java.io.PrintStream(c));
        String text = c.text.toString();
        System.out.print("caught " + t.getClass().getName() + text.substring(text.indexOf('\n')));
    }

    static void exceptions() {
        int[] small = {1, 2, 3};
        try {
            System.out.println(clampedIndex(small, 3));
        } catch (ArrayIndexOutOfBoundsException e) {
            trace(e);
        }
        try {
            System.out.println(divide(7, 0));
        } catch (ArithmeticException e) {
            trace(e);
        }
        Main nobody = null;
        try {
            System.out.println(nobody.getX());
        } catch (NullPointerException e) {
            trace(e);
        }
        try {
            System.out.println(nobody.plus(1));
        } catch (NullPointerException e) {
            trace(e);
        }
        try {
            fail("from the callee");
        } catch (IllegalStateException e) {
            trace(e);
        }
        // Nothing thrown: the handler is not entered.
        try {
            System.out.println("no throw " + divide(9, 3) + " " + clampedIndex(small, 2));
        } catch (RuntimeException e) {
            trace(e);
        }
    }

    public static void main(String[] args) throws Exception {
        results();
        exceptions();
        Shape s = new Shape();
        System.out.println("area " + Shapes.area(s));
        // A subclass loaded only now overrides the method the loop called.
        Shape later = (Shape) Class.forName("Square").newInstance();
        System.out.println("area " + Shapes.area(s) + " " + Shapes.area(later) + " " + Shapes.area(s));
        cells();
        System.out.println("chains " + chains(300));
    }

    // Objects made by small constructors in a loop, linked and walked.
    static int chains(int n) {
        int total = 0;
        for (int round = 0; round < n; round++) {
            Link list = null;
            for (int i = 0; i < 10; i++) list = new Link(i + round, list);
            for (Link l = list; l != null; l = l.next) total += l.value;
        }
        return total;
    }

    static int sum(Cell[] cells) {
        int s = 0;
        for (int i = 0; i < cells.length; i++) s += cells[i].get();
        return s;
    }

    // Virtual calls of methods nothing overrides yet, in a loop, throwing,
    // on null; then a class loaded later overrides one of them.
    static void cells() throws Exception {
        Cell[] cells = new Cell[4];
        for (int i = 0; i < cells.length; i++) cells[i] = new Cell(i + 1);
        System.out.println("sum " + sum(cells) + " " + sum(cells));
        try {
            System.out.println(cells[2].ratio(0));
        } catch (ArithmeticException e) {
            trace(e);
        }
        Cell none = null;
        try {
            System.out.println(none.get());
        } catch (NullPointerException e) {
            trace(e);
        }
        cells[1] = (Cell) Class.forName("NegativeCell").newInstance();
        System.out.println("sum " + sum(cells) + " " + cells[1].ratio(2) + " " + cells[3].ratio(2));
    }
}

class Capture extends java.io.OutputStream {
    StringBuffer text = new StringBuffer();
    public void write(int b) { text.append((char) b); }
}

class Link {
    int value;
    Link next;
    Link(int value, Link next) {
        this.value = value;
        this.next = next;
    }
}

class Cell {
    int v;
    Cell() { v = 10; }
    Cell(int v) { this.v = v; }
    int get() { return v; }
    int ratio(int d) { return v / d; }
}

class NegativeCell extends Cell {
    int get() { return -v; }
}

class Other {
    static final int VALUE = 40;
    static int value = 2;
}

class Shape {
    int side = 3;
    int area() { return side; }
}

class Square extends Shape {
    int area() { return side * side; }
}

class Shapes {
    static int area(Shape s) { return s.area(); }
}
