// One thread asks for a collection again and again, without pause, while
// eight others allocate and compute: the workers must still finish (the
// program ending at all is the test), and their results must be exact.
public class Main {
    static class Node {
        final int value;
        final Node next;

        Node(int value, Node next) {
            this.value = value;
            this.next = next;
        }
    }

    static volatile boolean done;
    static volatile boolean collecting;

    static class Worker extends Thread {
        final int seed;
        long sum;

        Worker(int seed) {
            this.seed = seed;
        }

        public void run() {
            for (int round = 0; round < 200; round++) {
                Node list = null;
                for (int i = 0; i < 200; i++) {
                    list = new Node(seed * 1000 + i, list);
                }
                for (Node n = list; n != null; n = n.next) {
                    sum += n.value;
                }
            }
        }
    }

    public static void main(String[] args) throws InterruptedException {
        Thread collector = new Thread() {
            public void run() {
                int requests = 0;
                while (!done) {
                    System.gc();
                    requests++;
                    collecting = true;
                }
                System.out.println("collector stopped after " + (requests > 0 ? "some" : "no") + " requests");
            }
        };
        collector.start();
        // The workers start once the requests have begun.
        while (!collecting) {
            Thread.yield();
        }
        Worker[] workers = new Worker[8];
        for (int t = 0; t < workers.length; t++) {
            workers[t] = new Worker(t);
            workers[t].start();
        }
        for (int t = 0; t < workers.length; t++) {
            workers[t].join();
        }
        done = true;
        collector.join();
        for (int t = 0; t < workers.length; t++) {
            // 200 rounds of sum(seed * 1000 + i) over i < 200.
            long expected = 200L * (200L * t * 1000 + 199L * 200 / 2);
            System.out.println("worker " + t + (workers[t].sum == expected ? " exact" : " wrong: " + workers[t].sum));
        }
    }
}
