package p;
public class Base {
    static { System.out.println("Base initialised"); }
    public static int twice(int x) { return 2 * x; }
    public static final int cube(int x) { return x * x * x; }
    public final int inc(int x) { return x + 1; }
}
