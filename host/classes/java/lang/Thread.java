package java.lang;

/**
 * A thread of execution. The first six fields are read and written by the
 * VM in this order; eetop holds the VM's per-thread record while the thread
 * runs.
 */
public class Thread implements Runnable {
    private String name;
    private int priority;
    private boolean daemon;
    private Runnable target;
    private ThreadGroup group;
    private int eetop;

    private boolean started;

    public static final int MIN_PRIORITY = 1;
    public static final int NORM_PRIORITY = 5;
    public static final int MAX_PRIORITY = 10;

    private static int threadInitNumber;

    private static synchronized int nextThreadNum() {
        return threadInitNumber++;
    }

    public Thread() {
        init(null, null, "Thread-" + nextThreadNum());
    }

    public Thread(Runnable target) {
        init(null, target, "Thread-" + nextThreadNum());
    }

    public Thread(ThreadGroup group, Runnable target) {
        init(group, target, "Thread-" + nextThreadNum());
    }

    public Thread(String name) {
        init(null, null, name);
    }

    /** Also the constructor the VM runs for the main thread, with name "main". */
    public Thread(ThreadGroup group, String name) {
        init(group, null, name);
    }

    public Thread(Runnable target, String name) {
        init(null, target, name);
    }

    public Thread(ThreadGroup group, Runnable target, String name) {
        init(group, target, name);
    }

    private void init(ThreadGroup g, Runnable target, String name) {
        if (name == null) {
            throw new NullPointerException("name cannot be null");
        }
        Thread parent = currentThread();
        if (g == null) {
            g = parent.getThreadGroup();
        }
        this.group = g;
        this.name = name;
        this.target = target;
        if (parent == this) {
            // The VM's main thread constructs itself: there is no creator to inherit from.
            this.daemon = false;
            this.priority = NORM_PRIORITY;
        } else {
            this.daemon = parent.isDaemon();
            this.priority = parent.getPriority();
        }
        if (g != null && priority > g.getMaxPriority()) {
            priority = g.getMaxPriority();
        }
        if (g != null) {
            g.add(this);
        }
    }

    public static native Thread currentThread();

    public static native void yield();

    public static native void sleep(long millis) throws InterruptedException;

    public static void sleep(long millis, int nanos) throws InterruptedException {
        if (millis < 0) {
            throw new IllegalArgumentException("timeout value is negative");
        }
        if (nanos < 0 || nanos > 999999) {
            throw new IllegalArgumentException("nanosecond timeout value out of range");
        }
        if (nanos >= 500000 || (nanos != 0 && millis == 0)) {
            millis++;
        }
        sleep(millis);
    }

    public synchronized void start() {
        if (started) {
            throw new IllegalThreadStateException();
        }
        started = true;
        start0();
    }

    private native void start0();

    public void run() {
        if (target != null) {
            target.run();
        }
    }

    public void interrupt() {
        interrupt0();
    }

    public static boolean interrupted() {
        return currentThread().isInterrupted(true);
    }

    public boolean isInterrupted() {
        return isInterrupted(false);
    }

    /** Whether the thread was interrupted; clearInterrupted resets the flag. */
    private native boolean isInterrupted(boolean clearInterrupted);

    public final native boolean isAlive();

    public final void setPriority(int newPriority) {
        if (newPriority > MAX_PRIORITY || newPriority < MIN_PRIORITY) {
            throw new IllegalArgumentException();
        }
        ThreadGroup g = group;
        if (g != null && newPriority > g.getMaxPriority()) {
            newPriority = g.getMaxPriority();
        }
        priority = newPriority;
        setPriority0(newPriority);
    }

    public final int getPriority() {
        return priority;
    }

    public final void setName(String name) {
        if (name == null) {
            throw new NullPointerException("name cannot be null");
        }
        this.name = name;
    }

    public final String getName() {
        return name;
    }

    public final ThreadGroup getThreadGroup() {
        return group;
    }

    public static int activeCount() {
        ThreadGroup g = currentThread().getThreadGroup();
        return g == null ? 0 : g.activeCount();
    }

    public final synchronized void join(long millis) throws InterruptedException {
        if (millis < 0) {
            throw new IllegalArgumentException("timeout value is negative");
        }
        // The VM notifies the Thread object when the thread ends.
        if (millis == 0) {
            while (isAlive()) {
                wait(0);
            }
        } else {
            long base = System.currentTimeMillis();
            long now = 0;
            while (isAlive()) {
                long delay = millis - now;
                if (delay <= 0) {
                    break;
                }
                wait(delay);
                now = System.currentTimeMillis() - base;
            }
        }
    }

    public final void join(long millis, int nanos) throws InterruptedException {
        if (nanos < 0 || nanos > 999999) {
            throw new IllegalArgumentException("nanosecond timeout value out of range");
        }
        if (nanos >= 500000 || (nanos != 0 && millis == 0)) {
            millis++;
        }
        join(millis);
    }

    public final void join() throws InterruptedException {
        join(0);
    }

    public final void setDaemon(boolean on) {
        if (isAlive()) {
            throw new IllegalThreadStateException();
        }
        daemon = on;
    }

    public final boolean isDaemon() {
        return daemon;
    }

    public static native boolean holdsLock(Object obj);

    public static void dumpStack() {
        new Exception("Stack trace").printStackTrace();
    }

    public String toString() {
        ThreadGroup g = group;
        return "Thread[" + name + "," + priority + "," + (g != null ? g.getName() : "") + "]";
    }

    private native void setPriority0(int newPriority);

    private native void interrupt0();
}
