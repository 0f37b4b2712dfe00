package java.lang;

/**
 * The root of everything throwable. The VM records the stack in backtrace
 * when fillInStackTrace runs and renders its frames on request.
 */
public class Throwable implements java.io.Serializable {
    private transient Object backtrace;
    private String detailMessage;
    // this itself while no cause was set, so a null cause can still be set once.
    private Throwable cause = this;

    public Throwable() {
        fillInStackTrace();
    }

    public Throwable(String message) {
        fillInStackTrace();
        detailMessage = message;
    }

    public Throwable(String message, Throwable cause) {
        fillInStackTrace();
        detailMessage = message;
        this.cause = cause;
    }

    public Throwable(Throwable cause) {
        fillInStackTrace();
        detailMessage = cause == null ? null : cause.toString();
        this.cause = cause;
    }

    public String getMessage() {
        return detailMessage;
    }

    public String getLocalizedMessage() {
        return getMessage();
    }

    public Throwable getCause() {
        return cause == this ? null : cause;
    }

    public synchronized Throwable initCause(Throwable cause) {
        if (this.cause != this) {
            throw new IllegalStateException("Can't overwrite cause");
        }
        if (cause == this) {
            throw new IllegalArgumentException("Self-causation not permitted");
        }
        this.cause = cause;
        return this;
    }

    public String toString() {
        String s = getClass().getName();
        String message = getLocalizedMessage();
        return message != null ? s + ": " + message : s;
    }

    public void printStackTrace() {
        printStackTrace(System.err);
    }

    public void printStackTrace(java.io.PrintStream s) {
        synchronized (s) {
            s.println(this);
            String[] trace = frames();
            for (int i = 0; i < trace.length; i++) {
                s.println("\tat " + trace[i]);
            }
            // Each cause lists only the frames it does not share with the
            // trace above it, as Java prints it; a cause chain that loops back
            // stops at the repeat.
            Throwable c = getCause();
            int guard = 0;
            while (c != null && c != this && guard++ < 64) {
                String[] causeTrace = c.frames();
                int m = causeTrace.length - 1;
                int n = trace.length - 1;
                while (m >= 0 && n >= 0 && causeTrace[m].equals(trace[n])) {
                    m--;
                    n--;
                }
                s.println("Caused by: " + c);
                for (int i = 0; i <= m; i++) {
                    s.println("\tat " + causeTrace[i]);
                }
                int inCommon = causeTrace.length - 1 - m;
                if (inCommon != 0) {
                    s.println("\t... " + inCommon + " more");
                }
                trace = causeTrace;
                c = c.getCause();
            }
        }
    }

    private String[] frames() {
        int n = getStackTraceDepth();
        String[] result = new String[n];
        for (int i = 0; i < n; i++) {
            result[i] = getStackTraceLine(i);
        }
        return result;
    }

    /** Records the current thread's stack in this throwable; returns this. */
    public native Throwable fillInStackTrace();

    private native int getStackTraceDepth();

    /** Frame i, innermost first, as "pkg.Class.method(File.java:123)". */
    private native String getStackTraceLine(int i);
}
