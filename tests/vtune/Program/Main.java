// A few compiled methods for the profiler notices: calls, a loop, and an
// exception that leaves a compiled frame.
public class Main {
    static int square(int x) {
        return x * x;
    }

    static int sum(int n) {
        int s = 0;
        for (int i = 0; i < n; i++) s += square(i);
        return s;
    }

    static void fail(int x) {
        if (x > 2) throw new IllegalStateException("too big");
    }

    public static void main(String[] args) {
        System.out.println(sum(10));
        try {
            fail(3);
        } catch (IllegalStateException e) {
            System.out.println("caught " + e.getMessage());
        }
    }
}
