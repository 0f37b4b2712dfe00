// Threads raising and catching exceptions at the same time: every thread
// runs the same loop of faults (division and remainder by zero, null field
// reads and writes, null calls and array lengths, out-of-bounds indices,
// array store failures) next to MIN_VALUE / -1, which must not throw, and
// counts what it caught. Each count must come out exact, for 2, 4 and 8
// threads.
public class Main {
    static final int ROUNDS = 5000;

    static class Cell {
        int value;
        int get() { return value; }
    }

    static volatile int zero = 0;
    static volatile int minusOne = -1;
    static volatile Cell nothing = null;

    // Kinds of what was caught, in this order.
    static final String[] KINDS = {"arithmetic", "null", "bounds", "store", "quotient"};

    static int[] oneRound(int i, int[] counts, Object[] strings, int[] small) {
        try {
            counts[5] += 7 / zero;
        } catch (ArithmeticException e) {
            counts[0]++;
        }
        try {
            counts[5] += i % zero;
        } catch (ArithmeticException e) {
            counts[0]++;
        }
        try {
            long l = zero;
            counts[5] += (int) (i / l);
        } catch (ArithmeticException e) {
            counts[0]++;
        }
        try {
            counts[5] += nothing.value;
        } catch (NullPointerException e) {
            counts[1]++;
        }
        try {
            nothing.value = i;
        } catch (NullPointerException e) {
            counts[1]++;
        }
        try {
            counts[5] += nothing.get();
        } catch (NullPointerException e) {
            counts[1]++;
        }
        try {
            int[] none = null;
            counts[5] += none.length;
        } catch (NullPointerException e) {
            counts[1]++;
        }
        try {
            counts[5] += small[i % 7 + 3];
        } catch (ArrayIndexOutOfBoundsException e) {
            counts[2]++;
        }
        try {
            small[-1 - i % 5] = i;
        } catch (ArrayIndexOutOfBoundsException e) {
            counts[2]++;
        }
        try {
            strings[i & 1] = new Integer(i);
        } catch (ArrayStoreException e) {
            counts[3]++;
        }
        // Not a fault: MIN_VALUE / -1 is MIN_VALUE, and the remainder 0.
        if (Integer.MIN_VALUE / minusOne == Integer.MIN_VALUE && Integer.MIN_VALUE % minusOne == 0) {
            counts[4]++;
        }
        return counts;
    }

    static class Worker extends Thread {
        final int[] counts = new int[6];

        public void run() {
            Object[] strings = new String[2];
            int[] small = new int[3];
            for (int i = 0; i < ROUNDS; i++) {
                oneRound(i, counts, strings, small);
            }
        }
    }

    static void runWith(int threads) throws InterruptedException {
        Worker[] workers = new Worker[threads];
        for (int t = 0; t < threads; t++) {
            workers[t] = new Worker();
        }
        for (int t = 0; t < threads; t++) {
            workers[t].start();
        }
        for (int t = 0; t < threads; t++) {
            workers[t].join();
        }
        // Expected per thread: 3, 4, 2, 1 faults and 1 quotient a round.
        int[] expected = {3 * ROUNDS, 4 * ROUNDS, 2 * ROUNDS, ROUNDS, ROUNDS};
        boolean exact = true;
        for (int t = 0; t < threads; t++) {
            for (int k = 0; k < KINDS.length; k++) {
                if (workers[t].counts[k] != expected[k]) {
                    exact = false;
                    System.out.println(threads + " threads: thread " + t + " caught " + workers[t].counts[k]
                            + " " + KINDS[k] + ", expected " + expected[k]);
                }
            }
        }
        System.out.println(threads + " threads: " + (exact ? "every exception counted" : "counts differ"));
    }

    public static void main(String[] args) throws InterruptedException {
        runWith(2);
        runWith(4);
        runWith(8);
    }
}
