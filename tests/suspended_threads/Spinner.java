// Loops that another thread stops at arbitrary instructions: one that only
// reads and writes statics, one that spends most of its time in the
// run-time routine behind drem, and one around calls of compiled methods,
// whose frames are built and taken down on every lap.
public class Spinner extends Thread {
    static volatile int stop;
    static volatile int laps;
    // 1e20 rem 3: the quotient needs two partial steps of FPREM, so a lap
    // spends most of its time inside the routine.
    static double wide = 1.0e20;
    static double narrow = 3.0;
    static double rest;
    static Spinner current;

    int kind;

    Spinner(int kind) {
        this.kind = kind;
    }

    // The call of a private method keeps run from counting as small, so the
    // VM enters it compiled on every thread, not only on its first call;
    // the loops then always have a compiled caller, spin.
    public void run() {
        spin();
    }

    private void spin() {
        if (kind == 0) {
            count();
        } else if (kind == 1) {
            remainders();
        } else {
            calls();
        }
    }

    static void count() {
        while (stop == 0) laps++;
    }

    static void remainders() {
        while (stop == 0) {
            rest = wide % narrow;
            laps++;
        }
    }

    static void calls() {
        while (stop == 0) laps = step(laps);
    }

    // A frame of its own (for the context word of its call), around a
    // leaf without one.
    static int step(int n) {
        return next(n);
    }

    static int next(int n) {
        return n + 1;
    }

    static void begin(int kind) {
        stop = 0;
        laps = 0;
        current = new Spinner(kind);
        current.start();
    }

    // A loop that does not see stop keeps the thread alive past the wait.
    static void end() throws InterruptedException {
        stop = 1;
        current.join(20000);
    }
}
