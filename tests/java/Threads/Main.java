// Several threads: a bounded producer/consumer queue over wait/notifyAll,
// contended synchronized counters with an exact final count, join, an
// interrupted sleep, a daemon thread still running at exit, and threads
// allocating while the collector runs.
public class Main {
    static class Queue {
        private final int[] items = new int[4];
        private int head;
        private int count;

        synchronized void put(int v) throws InterruptedException {
            while (count == items.length) {
                wait();
            }
            items[(head + count) % items.length] = v;
            count++;
            notifyAll();
        }

        synchronized int take() throws InterruptedException {
            while (count == 0) {
                wait();
            }
            int v = items[head];
            head = (head + 1) % items.length;
            count--;
            notifyAll();
            return v;
        }
    }

    static int counter;
    static final Object lock = new Object();

    public static void main(String[] args) throws Exception {
        final Queue q = new Queue();
        Thread producer = new Thread(new Runnable() {
            public void run() {
                try {
                    for (int i = 1; i <= 1000; i++) {
                        q.put(i);
                    }
                    q.put(-1);
                } catch (InterruptedException e) {
                    System.out.println("producer interrupted");
                }
            }
        }, "producer");
        final long[] consumed = new long[2];
        Thread consumer = new Thread("consumer") {
            public void run() {
                try {
                    for (int v = q.take(); v != -1; v = q.take()) {
                        consumed[0] += v;
                        consumed[1]++;
                    }
                } catch (InterruptedException e) {
                    System.out.println("consumer interrupted");
                }
            }
        };
        producer.start();
        consumer.start();
        producer.join();
        consumer.join();
        System.out.println("consumed " + consumed[1] + " sum " + consumed[0] + " alive " + producer.isAlive());

        Thread[] workers = new Thread[4];
        for (int t = 0; t < workers.length; t++) {
            workers[t] = new Thread() {
                public void run() {
                    for (int i = 0; i < 20000; i++) {
                        synchronized (lock) {
                            counter++;
                        }
                    }
                }
            };
            workers[t].start();
        }
        for (int t = 0; t < workers.length; t++) {
            workers[t].join();
        }
        System.out.println("counter " + counter);

        final Object started = new Object();
        final boolean[] flags = new boolean[2];
        Thread sleeper = new Thread() {
            public void run() {
                synchronized (started) {
                    flags[0] = true;
                    started.notifyAll();
                }
                try {
                    Thread.sleep(60000);
                    System.out.println("slept through");
                } catch (InterruptedException e) {
                    flags[1] = true;
                }
            }
        };
        synchronized (started) {
            sleeper.start();
            while (!flags[0]) {
                started.wait();
            }
        }
        sleeper.interrupt();
        sleeper.join();
        System.out.println("interrupted sleep " + flags[1] + " " + Thread.interrupted());

        Thread[] allocators = new Thread[3];
        final int[] results = new int[allocators.length];
        for (int t = 0; t < allocators.length; t++) {
            final int me = t;
            allocators[t] = new Thread() {
                public void run() {
                    int[] keep = new int[100];
                    for (int i = 0; i < 200000; i++) {
                        int[] g = new int[i % 64 + 1];
                        g[0] = i;
                        if (i % 2000 == 0) {
                            keep[i / 2000] = g[0];
                        }
                    }
                    int s = 0;
                    for (int i = 0; i < keep.length; i++) {
                        s += keep[i];
                    }
                    results[me] = s;
                }
            };
            allocators[t].start();
        }
        System.gc();
        for (int t = 0; t < allocators.length; t++) {
            allocators[t].join();
        }
        System.out.println("allocators " + results[0] + " " + results[1] + " " + results[2]);

        Thread daemon = new Thread() {
            public void run() {
                while (true) {
                    try {
                        Thread.sleep(10);
                    } catch (InterruptedException e) {
                        return;
                    }
                }
            }
        };
        daemon.setDaemon(true);
        daemon.start();
        System.out.println("daemon " + daemon.isDaemon() + " " + daemon.isAlive() + " " + Thread.currentThread().getName()
                + " " + Thread.currentThread().getPriority());
    }
}
