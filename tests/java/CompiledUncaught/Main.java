// A null access in compiled code that nobody catches: the trace names the
// compiled methods with their lines, and the process exits with status 1.
public class Main {
    int value;

    static int read(Main m) {
        return m.value + 1;
    }

    static int twice(Main m) {
        return read(m) * 2;
    }

    public static void main(String[] args) {
        Main m = new Main();
        System.out.println("first " + twice(m));
        System.out.println("second " + twice(null));
    }
}
