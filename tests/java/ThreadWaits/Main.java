// Monitors under several threads, beyond the basic producer/consumer: an
// interrupt that ends a wait, a timed wait nobody notifies, the errors of
// wait and notify without the monitor, synchronized methods and blocks
// excluding each other on one object and on a class, notify waking one
// waiter and notifyAll the rest, the collector running while threads keep
// linked structures they check afterwards, and a daemon blocked in a wait
// when the program ends.
public class Main {
    static final Object gate = new Object();

    static class Counter {
        int n;

        synchronized void inc() {
            n++;
        }
    }

    static int classCount;

    static synchronized void classInc() {
        classCount++;
    }

    static class Node {
        final int value;
        final int[] payload;
        final Node next;

        Node(int value, Node next) {
            this.value = value;
            this.payload = new int[value % 7 + 1];
            for (int i = 0; i < payload.length; i++) {
                payload[i] = value * 31 + i;
            }
            this.next = next;
        }
    }

    public static void main(String[] args) throws Exception {
        interruptedWait();
        timedWait();
        withoutMonitor();
        exclusion();
        notifyOneThenAll();
        collectorWhileBuilding();
        daemonWaitingAtExit();
    }

    static void interruptedWait() throws Exception {
        final Object lock = new Object();
        final String[] seen = new String[1];
        Thread waiter = new Thread() {
            public void run() {
                synchronized (lock) {
                    try {
                        lock.notifyAll();
                        lock.wait();
                        seen[0] = "woken";
                    } catch (InterruptedException e) {
                        // The lock is held again, and the flag is clear.
                        seen[0] = "interrupted holding=" + Thread.holdsLock(lock) + " flag="
                                + Thread.currentThread().isInterrupted();
                    }
                }
            }
        };
        synchronized (lock) {
            waiter.start();
            lock.wait();
        }
        // The waiter released the lock only by waiting.
        synchronized (lock) {
            waiter.interrupt();
        }
        waiter.join();
        System.out.println("wait: " + seen[0]);
    }

    static void timedWait() throws Exception {
        Object lock = new Object();
        long start = System.currentTimeMillis();
        synchronized (lock) {
            synchronized (lock) {
                lock.wait(30);
                System.out.println("timed wait returned holding=" + Thread.holdsLock(lock));
            }
            System.out.println("outer hold kept=" + Thread.holdsLock(lock));
        }
        System.out.println("released=" + !Thread.holdsLock(lock) + " waited=" + (System.currentTimeMillis() - start >= 20));
    }

    static void withoutMonitor() throws Exception {
        Object lock = new Object();
        String[] names = {"wait", "notify", "notifyAll"};
        for (int i = 0; i < names.length; i++) {
            try {
                if (i == 0) {
                    lock.wait(1);
                } else if (i == 1) {
                    lock.notify();
                } else {
                    lock.notifyAll();
                }
                System.out.println(names[i] + " without the monitor: allowed");
            } catch (IllegalMonitorStateException e) {
                System.out.println(names[i] + " without the monitor: IllegalMonitorStateException");
            }
        }
        try {
            synchronized (lock) {
                lock.wait(-1);
            }
        } catch (IllegalArgumentException e) {
            System.out.println("negative wait: IllegalArgumentException");
        }
    }

    static void exclusion() throws Exception {
        final Counter counter = new Counter();
        Thread[] threads = new Thread[6];
        for (int t = 0; t < threads.length; t++) {
            final int kind = t % 3;
            threads[t] = new Thread() {
                public void run() {
                    for (int i = 0; i < 15000; i++) {
                        if (kind == 0) {
                            counter.inc();
                        } else if (kind == 1) {
                            synchronized (counter) {
                                counter.n++;
                            }
                        } else {
                            classInc();
                        }
                    }
                }
            };
        }
        for (int t = 0; t < threads.length; t++) {
            threads[t].start();
        }
        for (int t = 0; t < threads.length; t++) {
            threads[t].join();
        }
        System.out.println("object count " + counter.n + " class count " + classCount);
    }

    static final Object tally = new Object();
    static int waiting;
    static int woken;

    static void notifyOneThenAll() throws Exception {
        Thread[] threads = new Thread[4];
        for (int t = 0; t < threads.length; t++) {
            threads[t] = new Thread() {
                public void run() {
                    synchronized (gate) {
                        synchronized (tally) {
                            waiting++;
                            tally.notifyAll();
                        }
                        try {
                            gate.wait();
                        } catch (InterruptedException e) {
                            return;
                        }
                    }
                    synchronized (tally) {
                        woken++;
                        tally.notifyAll();
                    }
                }
            };
            threads[t].start();
        }
        synchronized (tally) {
            while (waiting < threads.length) {
                tally.wait();
            }
        }
        // Each thread counted itself while holding gate and lets go of it
        // only by waiting, so once gate is ours all of them wait on it.
        synchronized (gate) {
            gate.notify();
        }
        synchronized (tally) {
            while (woken < 1) {
                tally.wait();
            }
        }
        Thread.sleep(50);
        synchronized (tally) {
            System.out.println("after notify woken " + woken);
        }
        synchronized (gate) {
            gate.notifyAll();
        }
        synchronized (tally) {
            while (woken < threads.length) {
                tally.wait();
            }
        }
        for (int t = 0; t < threads.length; t++) {
            threads[t].join();
        }
        System.out.println("after notifyAll woken " + woken);
    }

    static void collectorWhileBuilding() throws Exception {
        final int count = 3;
        final String[] results = new String[count];
        Thread[] threads = new Thread[count];
        for (int t = 0; t < count; t++) {
            final int me = t;
            threads[t] = new Thread() {
                public void run() {
                    Node list = null;
                    for (int i = 0; i < 20000; i++) {
                        // Garbage between the live nodes.
                        int[] junk = new int[i % 50 + 1];
                        junk[0] = i;
                        if (i % 4 == me) {
                            list = new Node(i, list);
                        }
                        if (i % 5000 == 0) {
                            Thread.yield();
                        }
                    }
                    int nodes = 0;
                    long sum = 0;
                    boolean intact = true;
                    for (Node n = list; n != null; n = n.next) {
                        nodes++;
                        sum += n.value;
                        if (n.payload.length != n.value % 7 + 1) {
                            intact = false;
                        }
                        for (int i = 0; i < n.payload.length; i++) {
                            if (n.payload[i] != n.value * 31 + i) {
                                intact = false;
                            }
                        }
                    }
                    results[me] = nodes + " nodes sum " + sum + " intact " + intact;
                }
            };
        }
        for (int t = 0; t < count; t++) {
            threads[t].start();
        }
        for (int k = 0; k < 5; k++) {
            System.gc();
            Thread.sleep(2);
        }
        for (int t = 0; t < count; t++) {
            threads[t].join();
        }
        for (int t = 0; t < count; t++) {
            System.out.println("builder " + t + ": " + results[t]);
        }
    }

    static void daemonWaitingAtExit() throws Exception {
        final Object never = new Object();
        final boolean[] started = new boolean[1];
        Thread daemon = new Thread() {
            public void run() {
                synchronized (never) {
                    started[0] = true;
                    never.notifyAll();
                    try {
                        never.wait();
                    } catch (InterruptedException e) {
                        return;
                    }
                }
            }
        };
        daemon.setDaemon(true);
        synchronized (never) {
            daemon.start();
            while (!started[0]) {
                never.wait();
            }
        }
        System.out.println("daemon waiting " + daemon.isAlive() + "; main ends");
    }
}
