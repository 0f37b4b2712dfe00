// Natives: the class library's native methods called from compiled code,
// one of every result kind (void, boolean, int, long, float, double,
// reference) and argument shape (none, one word, two words, several, in
// registers and on the stack), static and instance ones, natives that
// throw, natives that call back into Java, natives that collect garbage,
// and the stack traces of exceptions raised in and under them. Nothing
// printed depends on addresses or times: identity hashes, clocks and
// memory sizes are only compared.
public class Main {
    static int failures;

    static void check(String what, boolean ok) {
        if (!ok) {
            failures++;
            System.out.println("FAILED " + what);
        }
    }

    static class Plain {
        int value;
        Plain() { value = 41; }
    }

    static class Counted implements Cloneable {
        static int made;
        int a;
        long b;
        Object c;
        Counted() { made++; a = made; b = -made * 1000000007L; c = "c" + made; }
        Object copy() throws CloneNotSupportedException { return clone(); }
    }

    static class Refuses {
        Refuses() { throw new IllegalStateException("constructor refuses"); }
    }

    static abstract class Abstract { }

    static class NotCloneable {
        Object copy() throws CloneNotSupportedException { return clone(); }
    }

    // ---- results of every kind --------------------------------------------------

    static void references() {
        Object o = new Object();
        String s = "text";
        int[] ia = new int[3];
        String[][] sa = new String[2][];
        System.out.println("getClass " + o.getClass().getName() + " " + s.getClass().getName() + " "
                + ia.getClass().getName() + " " + sa.getClass().getName() + " " + new Plain().getClass().getName());
        System.out.println("same class " + (s.getClass() == String.class) + " " + (ia.getClass() == int[].class));
        System.out.println("super " + String.class.getSuperclass().getName() + " " + Object.class.getSuperclass()
                + " " + Runnable.class.getSuperclass() + " " + int.class.getSuperclass());
        System.out.println("component " + ia.getClass().getComponentType().getName() + " "
                + sa.getClass().getComponentType().getName() + " " + String.class.getComponentType());
        String built = new StringBuffer("in").append("tern").toString();
        System.out.println("intern " + (built == "intern") + " " + (built.intern() == "intern"));
        Thread me = Thread.currentThread();
        System.out.println("thread " + (me == Thread.currentThread()) + " " + (me != null));
    }

    static void booleans() {
        Object s = "x";
        System.out.println("isInstance " + String.class.isInstance(s) + " " + Integer.class.isInstance(s) + " "
                + Object.class.isInstance(null) + " " + Comparable.class.isInstance(s));
        System.out.println("isAssignableFrom " + Object.class.isAssignableFrom(String.class) + " "
                + String.class.isAssignableFrom(Object.class) + " " + Object.class.isAssignableFrom(int[].class));
        System.out.println("kinds " + Runnable.class.isInterface() + " " + String.class.isInterface() + " "
                + int[].class.isArray() + " " + Object.class.isArray() + " " + int.class.isPrimitive() + " "
                + Integer.class.isPrimitive());
        Thread t = Thread.currentThread();
        System.out.println("alive " + t.isAlive() + " " + new Thread().isAlive());
        boolean before0 = t.isInterrupted();
        t.interrupt();
        boolean set = t.isInterrupted();
        boolean cleared = Thread.interrupted();
        System.out.println("interrupted " + before0 + " " + set + " " + cleared + " " + t.isInterrupted());
        Object lock = new Object();
        boolean before = Thread.holdsLock(lock), inside;
        synchronized (lock) {
            inside = Thread.holdsLock(lock);
        }
        System.out.println("holdsLock " + before + " " + inside + " " + Thread.holdsLock(lock));
        System.out.println("assertions " + Main.class.desiredAssertionStatus());
    }

    static void ints() {
        Object o = new Object();
        Plain p = new Plain();
        check("hashCode stable", o.hashCode() == o.hashCode());
        check("identityHashCode", System.identityHashCode(o) == o.hashCode());
        check("identityHashCode of a plain object", System.identityHashCode(p) == p.hashCode());
        System.out.println("identityHashCode null " + System.identityHashCode(null));
        System.out.println("modifiers " + Runnable.class.getModifiers() + " " + (String.class.getModifiers() & 0x11)
                + " " + Abstract.class.getModifiers());
        check("processors", Runtime.getRuntime().availableProcessors() >= 1);
    }

    static void longs() {
        long t0 = System.nanoTime();
        long m0 = System.currentTimeMillis();
        int spin = 0;
        for (int i = 0; i < 1000; i++) spin += i;
        long t1 = System.nanoTime();
        long m1 = System.currentTimeMillis();
        check("nanoTime monotonic", t1 >= t0 && t0 != 0);
        check("currentTimeMillis", m1 >= m0 && m0 > 1000000000000L);
        Runtime r = Runtime.getRuntime();
        long free = r.freeMemory(), total = r.totalMemory(), max = r.maxMemory();
        check("memory " + free + " " + total + " " + max, free >= 0 && free <= total && total <= max && max > 0);
        System.out.println("longs " + spin);
    }

    // Each native's call in a method of its own, its result returned at
    // once: the call sites compile however the lines around them are built.
    static int floatBits(float f) { return Float.floatToIntBits(f); }
    static int floatRawBits(float f) { return Float.floatToRawIntBits(f); }
    static float floatFromBits(int bits) { return Float.intBitsToFloat(bits); }
    static long doubleBits(double d) { return Double.doubleToLongBits(d); }
    static long doubleRawBits(double d) { return Double.doubleToRawLongBits(d); }
    static double doubleFromBits(long bits) { return Double.longBitsToDouble(bits); }

    static String floatLine(float f) {
        int bits = floatBits(f);
        int raw = floatRawBits(f);
        String back = Float.toString(floatFromBits(bits));
        return Float.toString(f) + " " + Integer.toHexString(bits) + " " + (raw == bits || bits == 0x7fc00000) + " "
                + back + " " + (floatBits(floatFromBits(bits)) == bits);
    }

    static float nextUp(float f) { return Float.intBitsToFloat(Float.floatToIntBits(f) + 1); }

    static void floats() {
        float[] fs = {0.0f, -0.0f, 1.5f, -3.25e-7f, Float.MAX_VALUE, Float.MIN_VALUE, 1.0f / 0.0f, 0.0f / 0.0f};
        for (int i = 0; i < fs.length; i++) System.out.println("float " + floatLine(fs[i]));
        String[] texts = {"1.25", " -7.5e3 ", "3.4028235E38", "1e-46", "NaN", "-Infinity"};
        for (int i = 0; i < texts.length; i++) {
            float f = Float.parseFloat(texts[i]);
            System.out.println("parseFloat " + f + " " + Integer.toHexString(Float.floatToIntBits(f)));
        }
        System.out.println("float chain " + nextUp(2.5f) + " " + nextUp(-1.0f));
    }

    static String doubleLine(double d) {
        long bits = doubleBits(d);
        long raw = doubleRawBits(d);
        String back = Double.toString(doubleFromBits(bits));
        return Double.toString(d) + " " + Long.toHexString(bits) + " " + (raw == bits || bits == 0x7ff8000000000000L)
                + " " + back + " " + (doubleBits(doubleFromBits(bits)) == bits);
    }

    static String bitsLine(long bits) {
        String d = Double.toString(doubleFromBits(bits));
        return d + " " + Long.toHexString(doubleRawBits(doubleFromBits(bits)));
    }

    static final String[] MATH = {"sin", "cos", "tan", "asin", "acos", "atan", "exp", "log", "log10", "sqrt",
        "cbrt", "ceil", "floor", "rint", "sinh", "cosh", "tanh", "expm1", "log1p", "atan2", "pow", "IEEEremainder",
        "hypot"};

    static double math(int op, double x, double y) {
        switch (op) {
            case 0: return Math.sin(x);
            case 1: return Math.cos(x);
            case 2: return Math.tan(x);
            case 3: return Math.asin(x);
            case 4: return Math.acos(x);
            case 5: return Math.atan(x);
            case 6: return Math.exp(x);
            case 7: return Math.log(x);
            case 8: return Math.log10(x);
            case 9: return Math.sqrt(x);
            case 10: return Math.cbrt(x);
            case 11: return Math.ceil(x);
            case 12: return Math.floor(x);
            case 13: return Math.rint(x);
            case 14: return Math.sinh(x);
            case 15: return Math.cosh(x);
            case 16: return Math.tanh(x);
            case 17: return Math.expm1(x);
            case 18: return Math.log1p(x);
            case 19: return Math.atan2(x, y);
            case 20: return Math.pow(x, y);
            case 21: return Math.IEEEremainder(x, y);
            default: return Math.hypot(x, y);
        }
    }

    static void doubles() {
        double[] ds = {0.0, -0.0, 1.5, -3.25e-300, Double.MAX_VALUE, Double.MIN_VALUE, 1.0 / 0.0, 0.0 / 0.0};
        for (int i = 0; i < ds.length; i++) System.out.println("double " + doubleLine(ds[i]));
        long[] patterns = {0x3ff0000000000001L, 0x8000000000000000L, 0x7ff0000000000000L, 0x000fffffffffffffL, -1L};
        for (int i = 0; i < patterns.length; i++) System.out.println("longBitsToDouble " + bitsLine(patterns[i]));
        String[] texts = {"2.5", "-0", "1.7976931348623157E308", "4.9e-324", "  12345678.875  "};
        for (int i = 0; i < texts.length; i++) System.out.println("parseDouble " + Double.parseDouble(texts[i]));
        // Results a native computes with the precision the VM gives it:
        // compiled code must hand over the VM's x87 control word.
        double[][] points = {{0.5, 2.0}, {-0.75, 0.5}, {10.0, -3.0}, {1.0, 0.0 / 0.0}, {-0.0, -1.0}, {1e300, 1e-300}};
        for (int op = 0; op < MATH.length; op++) {
            StringBuffer line = new StringBuffer(MATH[op]);
            for (int p = 0; p < points.length; p++) line.append(' ').append(math(op, points[p][0], points[p][1]));
            System.out.println(line);
        }
    }

    static void voids() {
        Thread.yield();
        try {
            Thread.sleep(0L);
            Thread.sleep(1L);
        } catch (InterruptedException e) {
            System.out.println("sleep interrupted");
        }
        Thread.currentThread().setPriority(Thread.currentThread().getPriority());
        // What these answer depends on whether a compiler is loaded: they
        // are only called.
        Compiler.enable();
        Compiler.disable();
        Compiler.compileClass(Main.class);
        Compiler.compileClasses("Main");
        Compiler.command("nothing");
        System.out.println("voids done");
    }

    // ---- many arguments and a copy in both directions ------------------------------

    static void arraycopies() {
        int[] a = new int[10];
        for (int i = 0; i < a.length; i++) a[i] = i * i;
        System.arraycopy(a, 0, a, 3, 6);
        StringBuffer sb = new StringBuffer();
        for (int i = 0; i < a.length; i++) sb.append(a[i]).append(' ');
        System.out.println("overlap up " + sb);
        System.arraycopy(a, 4, a, 1, 5);
        sb = new StringBuffer();
        for (int i = 0; i < a.length; i++) sb.append(a[i]).append(' ');
        System.out.println("overlap down " + sb);
        long[] l = {1L << 40, -2, 3};
        long[] l2 = new long[5];
        System.arraycopy(l, 0, l2, 2, 3);
        System.out.println("longs " + l2[0] + " " + l2[2] + " " + l2[4]);
        double[] d = {0.5, 1.5};
        double[] d2 = new double[2];
        System.arraycopy(d, 1, d2, 0, 1);
        System.out.println("doubles " + d2[0] + " " + d2[1]);
        Object[] objs = {"a", "b", new Integer(3)};
        Object[] objs2 = new Object[3];
        System.arraycopy(objs, 0, objs2, 0, 0);
        System.arraycopy(objs, 0, objs2, 0, 3);
        System.out.println("objects " + objs2[0] + objs2[1] + objs2[2]);
        char[] cs = "hello".toCharArray();
        char[] cs2 = new char[5];
        System.arraycopy(cs, 0, cs2, 0, 5);
        System.out.println("chars " + new String(cs2));
        byte[] bs = {1, -1, 127};
        byte[] bs2 = new byte[4];
        System.arraycopy(bs, 0, bs2, 1, 3);
        System.out.println("bytes " + bs2[0] + " " + bs2[1] + " " + bs2[2] + " " + bs2[3]);
    }

    // ---- natives that throw -------------------------------------------------------

    static String copyFails(Object src, int sp, Object dst, int dp, int n) {
        try {
            System.arraycopy(src, sp, dst, dp, n);
            return "copied";
        } catch (ArrayIndexOutOfBoundsException e) {
            return "AIOOBE";
        } catch (ArrayStoreException e) {
            return "ASE " + e.getMessage();
        } catch (NullPointerException e) {
            return "NPE";
        }
    }

    static void throwing() {
        int[] a = new int[4];
        int[] b = new int[4];
        Object[][] cases = {
            {a, new Integer(0), b, new Integer(0), new Integer(4)},
            {a, new Integer(-1), b, new Integer(0), new Integer(1)},
            {a, new Integer(0), b, new Integer(-1), new Integer(1)},
            {a, new Integer(0), b, new Integer(0), new Integer(-1)},
            {a, new Integer(1), b, new Integer(0), new Integer(4)},
            {a, new Integer(0), b, new Integer(2), new Integer(3)},
            {a, new Integer(0x7fffffff), b, new Integer(0), new Integer(2)},
            {null, new Integer(0), b, new Integer(0), new Integer(0)},
            {a, new Integer(0), null, new Integer(0), new Integer(0)},
            {a, new Integer(0), new long[4], new Integer(0), new Integer(1)},
            {"text", new Integer(0), b, new Integer(0), new Integer(1)},
            {new Object[] {"s", new Integer(1)}, new Integer(0), new String[2], new Integer(0), new Integer(2)},
        };
        for (int i = 0; i < cases.length; i++) {
            Object[] k = cases[i];
            System.out.println("arraycopy " + i + " " + copyFails(k[0], ((Integer) k[1]).intValue(), k[2],
                    ((Integer) k[3]).intValue(), ((Integer) k[4]).intValue()));
        }
        String[] partly = new String[2];
        copyFails(new Object[] {"s", new Integer(1)}, 0, partly, 0, 2);
        System.out.println("partial copy " + partly[0] + " " + partly[1]);

        try {
            new NotCloneable().copy();
            System.out.println("cloned");
        } catch (CloneNotSupportedException e) {
            System.out.println("clone refused");
        }
        try {
            Counted c = new Counted();
            Counted d = (Counted) c.copy();
            System.out.println("clone " + (c != d) + " " + d.a + " " + d.b + " " + d.c + " " + Counted.made);
            int[] arr = {4, 5, 6};
            int[] arr2 = (int[]) arr.clone();
            System.out.println("array clone " + (arr != arr2) + " " + arr2[2] + " " + arr2.length);
        } catch (CloneNotSupportedException e) {
            System.out.println("clone failed");
        }
        Object lock = new Object();
        try {
            lock.notify();
            System.out.println("notified");
        } catch (IllegalMonitorStateException e) {
            System.out.println("notify without the monitor");
        }
        try {
            lock.wait(1L);
            System.out.println("waited");
        } catch (IllegalMonitorStateException e) {
            System.out.println("wait without the monitor");
        } catch (InterruptedException e) {
            System.out.println("wait interrupted");
        }
        try {
            synchronized (lock) {
                lock.notifyAll();
                lock.wait(-1L);
            }
            System.out.println("waited");
        } catch (IllegalArgumentException e) {
            System.out.println("negative wait");
        } catch (InterruptedException e) {
            System.out.println("wait interrupted");
        }
        try {
            Thread.sleep(-5L);
        } catch (IllegalArgumentException e) {
            System.out.println("negative sleep");
        } catch (InterruptedException e) {
            System.out.println("sleep interrupted");
        }
        String[] names = {"java.lang.String", "Main$Plain", "no.such.Klass", "java/lang/String", "[I", "[Ljava.lang.Object;"};
        for (int i = 0; i < names.length; i++) {
            try {
                System.out.println("forName " + Class.forName(names[i]).getName());
            } catch (ClassNotFoundException e) {
                System.out.println("forName " + names[i] + " not found");
            }
        }
        String[] numbers = {"1.5x", "", null, "--1"};
        for (int i = 0; i < numbers.length; i++) {
            try {
                System.out.println("parseDouble " + Double.parseDouble(numbers[i]));
            } catch (NumberFormatException e) {
                System.out.println("parseDouble NFE");
            } catch (NullPointerException e) {
                System.out.println("parseDouble NPE");
            }
            try {
                System.out.println("parseFloat " + Float.parseFloat(numbers[i]));
            } catch (NumberFormatException e) {
                System.out.println("parseFloat NFE");
            } catch (NullPointerException e) {
                System.out.println("parseFloat NPE");
            }
        }
        try {
            String.class.isAssignableFrom(null);
        } catch (NullPointerException e) {
            System.out.println("isAssignableFrom null");
        }
    }

    // ---- natives that call back into Java -------------------------------------------

    static void callbacks() {
        Class[] classes = {Plain.class, Counted.class, Refuses.class, Abstract.class, Runnable.class, int[].class};
        for (int i = 0; i < classes.length; i++) {
            try {
                Object o = classes[i].newInstance();
                String what = o instanceof Plain ? "Plain " + ((Plain) o).value : "Counted " + ((Counted) o).a;
                System.out.println("newInstance " + what);
            } catch (InstantiationException e) {
                System.out.println("newInstance " + classes[i].getName() + " cannot be made");
            } catch (IllegalAccessException e) {
                System.out.println("newInstance " + classes[i].getName() + " not accessible");
            } catch (IllegalStateException e) {
                System.out.println("newInstance threw " + e.getMessage());
            }
        }
        System.out.println("made " + Counted.made);
    }

    static class Worker extends Thread {
        long result;
        public void run() {
            long r = 0;
            for (int i = 0; i < 100; i++) {
                r += Double.doubleToLongBits(Math.sqrt(i)) >>> 40;
                r ^= Float.floatToIntBits(i * 0.5f);
                Thread.yield();
            }
            result = r + (Thread.currentThread() == this ? 1 : 0) + (isAlive() ? 2 : 0);
        }
    }

    static void threads() {
        Worker w = new Worker();
        w.start();
        try {
            w.join();
        } catch (InterruptedException e) {
            System.out.println("join interrupted");
        }
        System.out.println("worker " + w.result + " " + w.isAlive());
    }

    // ---- garbage collected while natives run and between them ---------------------

    static void collections() {
        Object[] keep = new Object[64];
        long checksum = 0;
        for (int round = 0; round < 20; round++) {
            for (int i = 0; i < keep.length; i++) {
                int[] block = new int[200 + i];
                block[0] = round;
                block[block.length - 1] = i;
                keep[i] = block;
                Object junk = new int[1000];
                if (junk == null) checksum--;
            }
            String s = "round" + round;
            int[] copy = new int[300];
            System.arraycopy(keep[round], 0, copy, 0, 200);
            if (round % 5 == 0) Runtime.getRuntime().gc();
            checksum += copy[0] + s.length() + ((int[]) keep[63])[262];
        }
        for (int i = 0; i < keep.length; i++) checksum += ((int[]) keep[i])[0] * 3 + ((int[]) keep[i])[199 + i];
        Runtime.getRuntime().gc();
        System.out.println("collections " + checksum + " " + keep.length);
    }

    // ---- stack traces through compiled native wrappers -----------------------------

    static void printTrace(String what, Throwable t) {
        System.out.print(what + ": ");
        t.printStackTrace(System.out);
    }

    static void traces() {
        try {
            System.arraycopy(new int[1], 0, new int[1], 0, 2);
        } catch (ArrayIndexOutOfBoundsException e) {
            printTrace("arraycopy", e);
        }
        try {
            Class.forName("no.such.Klass");
        } catch (ClassNotFoundException e) {
            printTrace("forName", e);
        }
        try {
            Refuses.class.newInstance();
        } catch (IllegalStateException e) {
            printTrace("newInstance", e);
        } catch (Exception e) {
            System.out.println("newInstance " + e);
        }
        Throwable made = new Throwable("made here");
        printTrace("constructed", made);
        Throwable refilled = made.fillInStackTrace();
        System.out.println("refilled same " + (refilled == made));
        printTrace("refilled", made);
    }

    public static void main(String[] args) {
        references();
        booleans();
        ints();
        longs();
        floats();
        doubles();
        voids();
        arraycopies();
        throwing();
        callbacks();
        threads();
        collections();
        traces();
        System.out.println("failures " + failures);
        // The process ends through a native too.
        System.exit(failures);
    }
}
