// An exception nobody catches: the finally blocks on the way out still run,
// the main thread's group prints the trace after the thread name, and the
// process exits with status 1.
public class Main {
    static void fail(int depth) {
        try {
            if (depth == 0) {
                throw new IllegalStateException("nobody catches this");
            }
            fail(depth - 1);
        } finally {
            System.out.println("unwinding " + depth);
        }
    }

    public static void main(String[] args) {
        System.out.println("start");
        fail(2);
        System.out.println("not reached");
    }
}
