// System.exit from deep inside a call: the status reaches the process,
// output written before it is not lost, and no finally block runs after it.
public class Main {
    static void leave(int n) {
        if (n == 0) {
            System.out.println("exiting");
            System.exit(42);
        }
        try {
            leave(n - 1);
        } finally {
            System.out.println("finally must not run");
        }
    }

    public static void main(String[] args) {
        System.out.print("partial line, ");
        leave(3);
        System.out.println("not reached");
    }
}
