package java.lang;

public class Runtime {
    private static final Runtime currentRuntime = new Runtime();

    private Runtime() {
    }

    public static Runtime getRuntime() {
        return currentRuntime;
    }

    public void exit(int status) {
        // Output written through System.out/err must not be lost at exit.
        if (System.out != null) {
            System.out.flush();
        }
        if (System.err != null) {
            System.err.flush();
        }
        exitInternal(status);
    }

    /** Ends the process at once, without flushing anything. */
    public void halt(int status) {
        exitInternal(status);
    }

    private native void exitInternal(int status);

    public native void gc();

    public void runFinalization() {
    }

    public native long freeMemory();

    public native long totalMemory();

    public native long maxMemory();

    public native int availableProcessors();
}
