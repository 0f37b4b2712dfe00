package p;
public class Sub extends Base {
    static { System.out.println("Sub initialised"); }
    public static int quad(int x) { return twice(twice(x)); }
}
