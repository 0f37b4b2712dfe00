// Monitors in compiled code: synchronized methods (static and instance,
// returning every kind of value), synchronized blocks, nesting and
// re-entry, exceptions leaving a locked region (the lock must be released
// exactly once), wait and notify, and contention between threads.
public class Main {
    static final Object lock = new Object();
    static int shared;
    static int classShared;
    int own;
    long wide;
    double real;

    synchronized int bump(int by) { own += by; return own; }
    synchronized long bumpWide(long by) { wide += by; return wide; }
    synchronized double scale(double f) { real = real * f + 1; return real; }
    synchronized Main self() { return this; }
    synchronized void nothing() { own++; }
    static synchronized int bumpShared(int by) { classShared += by; return classShared; }

    synchronized int reenter(int depth) { return depth == 0 ? own : reenter(depth - 1) + 1; }

    static int block(int x) {
        synchronized (lock) {
            shared += x;
            return shared;
        }
    }

    static int nested(Main a, Main b, int x) {
        synchronized (a) {
            synchronized (b) {
                a.own += x;
                b.own -= x;
                return a.own - b.own;
            }
        }
    }

    synchronized int throwsInside(int x) {
        if (x < 0) throw new IllegalArgumentException("negative " + x);
        return x * 2;
    }

    static int throwsInBlock(int[] a, int i) {
        synchronized (lock) {
            return a[i];
        }
    }

    static String caught(Main m, int x) {
        try {
            return "ok " + m.throwsInside(x);
        } catch (IllegalArgumentException e) {
            return "caught " + e.getMessage();
        }
    }

    static String caughtBlock(int[] a, int i) {
        try {
            return "ok " + throwsInBlock(a, i);
        } catch (ArrayIndexOutOfBoundsException e) {
            return "caught bounds";
        }
    }

    static String nullMonitor(Object o) {
        try {
            synchronized (o) {
                return "locked";
            }
        } catch (NullPointerException e) {
            return "null monitor";
        }
    }

    // The lock is free again: another thread can take it.
    static boolean freeFromOtherThread(final Object o) {
        final boolean[] got = new boolean[1];
        Thread t = new Thread() {
            public void run() {
                synchronized (o) {
                    got[0] = true;
                }
            }
        };
        t.start();
        try {
            t.join(5000);
        } catch (InterruptedException e) {
            return false;
        }
        return got[0];
    }

    static class Box {
        int value;
        boolean full;

        synchronized void put(int v) throws InterruptedException {
            while (full) wait();
            value = v;
            full = true;
            notifyAll();
        }

        synchronized int take() throws InterruptedException {
            while (!full) wait();
            full = false;
            notifyAll();
            return value;
        }
    }

    static long handOver(final int n) throws InterruptedException {
        final Box box = new Box();
        Thread producer = new Thread() {
            public void run() {
                try {
                    for (int i = 1; i <= n; i++) box.put(i);
                } catch (InterruptedException e) {
                }
            }
        };
        producer.start();
        long sum = 0;
        for (int i = 1; i <= n; i++) sum += box.take();
        producer.join();
        return sum;
    }

    static int contended(int threads, final int rounds) throws InterruptedException {
        shared = 0;
        classShared = 0;
        Thread[] ts = new Thread[threads];
        for (int i = 0; i < threads; i++) {
            ts[i] = new Thread() {
                public void run() {
                    for (int r = 0; r < rounds; r++) {
                        block(1);
                        bumpShared(1);
                    }
                }
            };
            ts[i].start();
        }
        for (int i = 0; i < threads; i++) ts[i].join();
        return shared + classShared;
    }

    public static void main(String[] args) throws InterruptedException {
        Main m = new Main();
        Main n = new Main();
        for (int i = 0; i < 3; i++) {
            System.out.println("bump " + m.bump(i) + " wide " + m.bumpWide(0x100000000L + i) + " scale " + m.scale(1.5)
                    + " self " + (m.self() == m) + " shared " + bumpShared(i) + " block " + block(i));
            m.nothing();
        }
        System.out.println("reenter " + m.reenter(20) + " nested " + nested(m, n, 5) + " " + nested(n, m, 2));
        System.out.println(caught(m, 4) + ", " + caught(m, -3) + ", " + caught(m, 5));
        int[] a = {7, 8};
        System.out.println(caughtBlock(a, 1) + ", " + caughtBlock(a, 2) + ", " + caughtBlock(a, 0));
        System.out.println(nullMonitor(null) + ", " + nullMonitor(a));
        System.out.println("free after throws: " + freeFromOtherThread(m) + " " + freeFromOtherThread(lock));
        System.out.println("hand over " + handOver(2000));
        System.out.println("contended " + contended(4, 5000));
    }
}
