// Exceptions raised by compiled checks (a cast, an array bound) in code
// outside a try, in methods that also hold a try whose handler would catch
// them (RuntimeException, IndexOutOfBoundsException, Throwable, the
// release of a synchronized block): the throw must not be taken for one
// from inside the try. Found by the fuzzer.
interface I0 {
}
class A0 implements I0 {
    long fl = -1L;
    synchronized int v(int p0) {
        return 3;
    }
}
class B0 extends A0 {
}
class C0 extends B0 {
}
class D0 extends A0 {
}
public class Main {
    static long ck = 17;
    static Object so = new B0();
    static int si = -65536;
    static Object lock = new Object();
    int gi = 1000003;
    static void mix(long v) { System.out.println("mix " + v); ck = ck * 1000003L + v; ck ^= ck >>> 29; }
    static void mixf(float v) { mix(Float.floatToIntBits(v)); }
    static void mixd(double v) { mix(Double.doubleToLongBits(v)); }
    synchronized strictfp float m3(Object p0, Object p1) {
        int i2 = 1000003;
        Object o13 = Main.so;
        Object oc15 = (C0) o13;
        try {
            for (int k17 = 0; k17 < 5; k17++) {
                Main.mix(((short) (i2 * (((short) (((this.gi) - (this.gi))))))));
            }
        } catch (NullPointerException e19) {
        } catch (RuntimeException e20) {
        }
        return 0.1f;
    }
    strictfp static double m1(boolean p0, long p1, int p2, short p3) {
        int i2 = 31;
        double[] ad17 = new double[8];
        ad17[-7] = ((ad17[(Math.max(Main.si, -(i2))) & 7]) + (-1.0e300));
        try {
            synchronized (lock) {
            }
        } catch (IndexOutOfBoundsException e23) {
        } catch (NullPointerException e24) {
        } finally {
        }
        return ((double) ((short) 255));
    }
    static int m2(int[] a, int i) {
        int s = a[i];
        try {
            s += a[i + 1];
        } catch (ArrayIndexOutOfBoundsException e) {
            s = -1;
        }
        return s;
    }
    static void mixo(Object o) {
    }
    static Object pick(int k) {
        switch (k & 7) {
            case 3: return new D0();
            default: return null;
        }
    }
    static A0 pickA(int k) { Object o = pick(k); return o instanceof A0 ? (A0) o : null; }
    private static int m0() {
        return 32;
    }
    synchronized int m4(long p0, char p1) {
        int i1 = 127;
        Object o8 = new C0();
        o8 = Main.pick(((A0) new C0()).v(0));
        Main.mixo((B0) o8);
        synchronized (Main.pick(((255) >>> (64)))) {
            try {
                try {
                    synchronized (Main.pick(i1)) {
                    }
                } catch (Throwable e11) {
                }
            } catch (Throwable e12) {
            }
        }
        return ((m0()) + (i1));
    }
    synchronized Object m5(long p0, boolean p1) {
        ((B0) Main.pickA(1000003)).fl = 0xffffffffL;
        try {
            for (int k14 = 0; k14 < 2; k14++) {
                if ((Main.si & 1) == 0) break;
            }
        } catch (Throwable e15) {
        }
        return new C0();
    }
    public static void main(String[] args) {
        Main self = new Main();
        try {
            Main.mixf(self.m3("s", new B0()));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m3.1 " + ck);
        try {
            Main.mixd(m1(false, 1234567890123L, 127, (short) 0));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m1.1 " + ck);
        int[] a = {1, 2, 3};
        for (int i = 0; i < 4; i++) {
            try {
                System.out.println("m2 " + m2(a, i));
            } catch (ArrayIndexOutOfBoundsException e) {
                System.out.println("m2 caught outside");
            }
        }
        for (int i = 0; i < 2; i++) {
            try {
                Main.mix(self.m4(i == 0 ? -4294967296L : 1234567890123L, (char) (127 + i)));
            } catch (Throwable t) {
                System.out.println("caught " + t.getClass().getName());
            }
            try {
                Main.mixo(self.m5(-9L, false));
                System.out.println("m5 returned");
            } catch (Throwable t) {
                System.out.println("caught " + t.getClass().getName());
            }
            synchronized (self) {
                System.out.println("m4.m5 " + i + " " + ck);
            }
        }
    }
}
