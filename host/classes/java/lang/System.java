package java.lang;

import java.io.FileDescriptor;
import java.io.FileInputStream;
import java.io.FileOutputStream;
import java.io.InputStream;
import java.io.PrintStream;
import java.util.Properties;

/**
 * Standard streams, properties and a few VM services. The VM calls
 * initializeSystemClass once, after the main thread exists and before main.
 */
public final class System {
    // Not final: initializeSystemClass and setIn/setOut/setErr assign them.
    public static InputStream in;
    public static PrintStream out;
    public static PrintStream err;

    private static Properties props;

    private System() {
    }

    private static void initializeSystemClass() {
        props = new Properties();
        String[] p = getVMProperties();
        for (int i = 0; i + 1 < p.length; i += 2) {
            props.put(p[i], p[i + 1]);
        }
        in = new FileInputStream(FileDescriptor.in);
        out = new PrintStream(new FileOutputStream(FileDescriptor.out), true);
        err = new PrintStream(new FileOutputStream(FileDescriptor.err), true);
    }

    /** Alternating keys and values: the VM's own facts and every -D given. */
    private static native String[] getVMProperties();

    public static void setIn(InputStream newIn) {
        in = newIn;
    }

    public static void setOut(PrintStream newOut) {
        out = newOut;
    }

    public static void setErr(PrintStream newErr) {
        err = newErr;
    }

    public static native void arraycopy(Object src, int srcPos, Object dest, int destPos, int length);

    public static native long currentTimeMillis();

    public static native long nanoTime();

    public static native int identityHashCode(Object x);

    public static void exit(int status) {
        Runtime.getRuntime().exit(status);
    }

    public static void gc() {
        Runtime.getRuntime().gc();
    }

    public static void runFinalization() {
        Runtime.getRuntime().runFinalization();
    }

    public static Properties getProperties() {
        return props;
    }

    public static void setProperties(Properties p) {
        props = p != null ? p : new Properties();
    }

    public static String getProperty(String key) {
        checkKey(key);
        return props.getProperty(key);
    }

    public static String getProperty(String key, String def) {
        checkKey(key);
        return props.getProperty(key, def);
    }

    public static String setProperty(String key, String value) {
        checkKey(key);
        return (String) props.setProperty(key, value);
    }

    public static String lineSeparator() {
        return "\n";
    }

    private static void checkKey(String key) {
        if (key == null) {
            throw new NullPointerException("key can't be null");
        }
        if (key.length() == 0) {
            throw new IllegalArgumentException("key can't be empty");
        }
    }
}
