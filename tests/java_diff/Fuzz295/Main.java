// Written by the differential fuzzer (tests/fuzz, seed 295, source level 1.3): its
// compiled runs still print other checksums than the interpreter.
interface I0 {
    int iv(int x);
}
class FzError extends RuntimeException {
    int code;
    FzError(int c) { code = c; }
}
strictfp class A0 implements I0 {
    int fi = 1;
    long fl = Long.MIN_VALUE;
    float ff = -2.5e9f;
    double fd = 16.05246832042792;
    char fc = (char) 65535;
    byte fb = (byte) 64;
    short fs = (short) 255;
    boolean fz = true;
    static int ti = 2;
    static long tl = -1L;
    static float tf = 16777217.0f;
    static double td = 1.0;
    static char tc = (char) 255;
    static byte tb = (byte) 0;
    static short ts = (short) 32767;
    static boolean tz = false;
    static long sh(long p0, int p1) {
        int i1 = 33;
        long l2 = 1L;
        float f3 = Float.NaN;
        double d4 = 748.6317428007706;
        char c5 = (char) 32768;
        char c6 = (char) 0;
        byte b7 = (byte) 64;
        byte b8 = (byte) -1;
        short s9 = (short) 32767;
        short s10 = (short) 32767;
        Object o11 = new B0();
        Object o12 = new B0();
        String[] ao13 = new String[8];
        long[] al14 = Main.galong;
        String str15 = "";
        {
            o11 = null;
            Main.mix(o11 instanceof A0 ? 3 : 4);
            Main.mixo((C0) o11);
        }
        p0 = l2;
        Main.mix(p1);
        Main.mix(i1);
        Main.mix(p0);
        Main.mixd(d4);
        Main.mix(c5);
        Main.mix(c6);
        Main.mix(s9);
        Main.mix(s10);
        Main.mixo(o11);
        Main.mixo(o12);
        Main.mixo(str15);
        return A0.tl;
    }
    int v(int p0) {
        int i1 = 1000003;
        int i2 = Integer.MAX_VALUE;
        int i3 = 32;
        long l4 = 0x100000000L;
        long l5 = 1234567890123L;
        double d6 = 1.0;
        char c7 = (char) 127;
        char c8 = (char) 127;
        byte b9 = (byte) -1;
        short s10 = (short) -1;
        short s11 = (short) 255;
        Object o12 = Main.so;
        Object o13 = null;
        A0[] ao14 = Main.gaA0;
        long[] al15 = new long[8];
        double[] ad16 = new double[8];
        String str17 = "";
        if (str17.length() > 200) str17 = "";
        str17 = str17 + (!(o12 instanceof int[])) + ",";
        Main.mix(p0);
        Main.mix(i2);
        Main.mix(i3);
        Main.mix(l4);
        Main.mix(c7);
        Main.mix(c8);
        Main.mix(b9);
        Main.mixo(o12);
        Main.mixo(o13);
        Main.mixo(str17);
        return p0;
    }
    long w(long p0) {
        int i1 = 0x55555555;
        int i2 = Integer.MIN_VALUE;
        int i3 = 255;
        long l4 = 0xffffffffL;
        double d5 = Double.MAX_VALUE;
        byte b6 = (byte) -1;
        Object o7 = new A0();
        Object o8 = new A0();
        boolean[] az9 = new boolean[8];
        int[] ai10 = Main.gaint;
        StringBuffer sb = new StringBuffer();
        if ('Z' != Main.sc) {
        }
        Main.mix(i2);
        Main.mix(i3);
        Main.mix(p0);
        Main.mix(l4);
        Main.mixd(d5);
        Main.mix(b6);
        Main.mixo(sb.toString());
        return ((Main.sl) + (((A0.tl) * (l4))));
    }
    double dv(double p0) {
        int i1 = 0x55555555;
        long l2 = -1L;
        long l3 = -36375L;
        float f4 = Float.POSITIVE_INFINITY;
        char c5 = 'Z';
        byte b6 = (byte) -1;
        byte b7 = (byte) -128;
        short s8 = (short) 255;
        boolean z9 = true;
        boolean z10 = true;
        Object o11 = new A0();
        Object o12 = Main.so;
        Object[] ao13 = new Object[8];
        int[] ai14 = Main.gaint;
        s8 = ((short) (A0.ti / (this.fs)));
        Main.mix(i1);
        Main.mix(l2);
        Main.mix(l3);
        Main.mixf(f4);
        Main.mix(s8);
        Main.mixo(o12);
        return p0;
    }
    public synchronized int iv(int p0) {
        int i1 = Integer.MIN_VALUE;
        long l2 = 96392L;
        char c3 = (char) 0;
        short s4 = (short) 32767;
        short s5 = (short) 128;
        boolean z6 = true;
        boolean z7 = false;
        Object o8 = new C0();
        Object o9 = null;
        int[] ai10 = new int[8];
        char[] ac11 = new char[8];
        try {
            synchronized (Main.lock) {
                ai10 = Main.gaint;
            }
        } catch (ArrayStoreException e12) {
            Main.mixo(e12.getClass().getName());
        } catch (ArrayIndexOutOfBoundsException e13) {
            Main.mixo(e13.getClass().getName());
        }
        Main.mix(l2);
        Main.mix((z6) ? 1 : 2);
        Main.mix((z7) ? 1 : 2);
        Main.mixo(o8);
        Main.mixo(o9);
        return ~(0x7fffffff);
    }
}
class B0 extends A0 {
    static double td = Double.MIN_VALUE;
    double dv(double p0) {
        int i1 = -1;
        short s2 = (short) 0;
        Object o3 = Main.so;
        short[] as4 = Main.gashort;
        boolean[] az5 = Main.gaboolean;
        char[] ac6 = Main.gachar;
        switch (0x7fffffff) {
            case -2147483648:
                {
                    o3 = new C0();
                    if (o3 instanceof D0) { Main.mixo((D0) o3); }
                    Main.mixo((D0) o3);
                }
            case 99:
                Main.mix(i1);
                break;
            case 1000:
                break;
            case 65536:
        }
        Main.mix(i1);
        Main.mix(s2);
        Main.mixo(o3);
        return ((p0) * (p0));
    }
}
class C0 extends B0 {
    static double td = 909.2926977089651;
    static char tc = 'Z';
    static boolean tz = false;
    private int h(int p0) {
        int i1 = -273;
        int i2 = 0x55555555;
        long l3 = 64L;
        long l4 = 0x5555555555555555L;
        byte b5 = (byte) -1;
        short s6 = (short) -32768;
        short s7 = (short) 255;
        boolean z8 = false;
        boolean z9 = true;
        Object o10 = new B0();
        boolean[] az11 = new boolean[8];
        StringBuffer sb = new StringBuffer();
        String str12 = "";
        if (C0.td != Main.sd) {
            try {
            } catch (NegativeArraySizeException e13) {
                Main.mixo(e13.getClass().getName());
            } finally {
            }
        }
        Main.mix(p0);
        Main.mix(i2);
        Main.mix(s6);
        Main.mix(s7);
        Main.mix((z8) ? 1 : 2);
        Main.mix((z9) ? 1 : 2);
        Main.mixo(o10);
        Main.mixo(sb.toString());
        Main.mixo(str12);
        return Math.abs(Main.si);
    }
    static long sh(long p0, int p1) {
        int i1 = 289;
        int i2 = -298;
        int i3 = 128;
        long l4 = Long.MAX_VALUE;
        double d5 = 823.7046135465082;
        double d6 = Double.NaN;
        char c7 = 'a';
        char c8 = (char) 65535;
        short s9 = (short) -1;
        boolean z10 = false;
        boolean z11 = false;
        Object o12 = Main.so;
        boolean[] az13 = Main.gaboolean;
        double[] ad14 = new double[8];
        int[] ai15 = Main.gaint;
        {
            int k16 = 0;
            while (k16 < 2) {
                k16++;
                if (((3.5) * (C0.td)) == d5) break;
                az13[(p1) & 7] = o12 == null;
                L18: for (int k17 = 0; k17 < 1; k17++) {
                    if (o12 == null) break L18;
                }
            }
        }
        Main.mix(i1);
        Main.mix(i2);
        Main.mix(l4);
        Main.mix(c7);
        Main.mix(c8);
        Main.mix(s9);
        Main.mix((z10) ? 1 : 2);
        Main.mix((z11) ? 1 : 2);
        return Math.min(3L, l4);
    }
}
class D0 extends A0 {
    static float tf = 920.112f;
    static byte tb = (byte) 0;
    synchronized int v(int p0) {
        int i1 = 2;
        long l2 = Long.MIN_VALUE;
        char c3 = (char) 255;
        byte b4 = (byte) 127;
        short s5 = (short) 0;
        Object o6 = new B0();
        short[] as7 = new short[8];
        A0[] ao8 = new A0[8];
        StringBuffer sb = new StringBuffer();
        Main.mix(((252.174f < 0.0f) ? Integer.MAX_VALUE : -16));
        o6 = new D0();
        Main.mix(p0);
        Main.mix(i1);
        Main.mix(b4);
        Main.mix(s5);
        Main.mixo(sb.toString());
        return i1;
    }
    long w(long p0) {
        int i1 = 32;
        int i2 = 236;
        int i3 = 32;
        double d4 = -715.4952836648703;
        char c5 = (char) 0;
        short s6 = (short) -1;
        short s7 = (short) -1;
        boolean z8 = true;
        Object o9 = new B0();
        Object o10 = new A0();
        byte[] ab11 = Main.gabyte;
        for (int k12 = 0; k12 < 1; k12++) {
            if (s6 != s6) break;
        }
        Main.mix(i2);
        Main.mix(i3);
        Main.mixd(d4);
        Main.mix(c5);
        Main.mix(s6);
        Main.mix(s7);
        Main.mix((z8) ? 1 : 2);
        Main.mixo(o10);
        return p0;
    }
    public int iv(int p0) {
        int i1 = -247;
        float f2 = -290.536f;
        double d3 = 0.1;
        double d4 = -9.3e18;
        char c5 = (char) 127;
        char c6 = (char) 0;
        short s7 = (short) 255;
        Object o8 = Main.so;
        Object[] ao9 = new Object[8];
        double[] ad10 = Main.gadouble;
        byte[] ab11 = Main.gabyte;
        short[] as12 = Main.gashort;
        {
            int k13 = 0;
            L14: do {
                k13++;
                if ((p0 & 3) == 0) continue L14;
                ad10[k13 & 7] = k13;
            } while (k13 < 5);
        }
        Main.mixf(f2);
        Main.mixd(d3);
        Main.mix(c5);
        Main.mix(s7);
        Main.mixo(o8);
        return p0;
    }
}
public class Main {
    static long ck = 17;
    static Object lock = new Object();
    static Object so = new B0();
    static int si = 65535;
    int gi = -1;
    static long sl = 0xffffffffL;
    long gl = -60559L;
    static float sf = 633.979f;
    float gf = 3.4028235e38f;
    static double sd = 34.78924030872963;
    double gd = -134.18150116061906;
    static char sc = (char) 0;
    char gc = (char) 32768;
    static byte sb = (byte) -128;
    byte gb = (byte) 0;
    static short ss = (short) 32767;
    short gs = (short) 0;
    static boolean sz = true;
    boolean gz = false;
    static double sd2;
    static int[] gaint = new int[8];
    static long[] galong = new long[8];
    static float[] gafloat = new float[8];
    static double[] gadouble = new double[8];
    static char[] gachar = new char[8];
    static byte[] gabyte = new byte[8];
    static short[] gashort = new short[8];
    static boolean[] gaboolean = new boolean[8];
    static Object[] gaObject = new Object[8];
    static String[] gaString = new String[8];
    static A0[] gaA0 = new A0[8];
    static void mix(long v) { ck = ck * 1000003L + v; ck ^= ck >>> 29; }
    static void mixf(float v) { mix(Float.floatToIntBits(v)); }
    static void mixd(double v) { mix(Double.doubleToLongBits(v)); }
    static void mixo(Object o) {
        if (o == null) mix(-3);
        else if (o instanceof String) mix(((String) o).hashCode());
        else mix(o.getClass().getName().hashCode());
    }
    static Object pick(int k) {
        switch (k & 7) {
            case 0: return new A0();
            case 1: return new B0();
            case 2: return new C0();
            case 3: return new D0();
            case 4: return "str";
            case 5: return new int[2];
            case 6: return so;
            default: return null;
        }
    }
    static A0 pickA(int k) { Object o = pick(k); return o instanceof A0 ? (A0) o : null; }
    static long m0(boolean p0, Object p1, double p2) {
        int i1 = 255;
        int i2 = -266;
        long l3 = 1L;
        long l4 = 44786L;
        float f5 = 2.5e9f;
        double d6 = 1.0e19;
        double d7 = 1.0e19;
        char c8 = (char) 255;
        boolean z9 = false;
        boolean z10 = true;
        Object o11 = new C0();
        Object o12 = new C0();
        String[] ao13 = Main.gaString;
        StringBuffer sb = new StringBuffer();
        Main.mix(((p0) ? Main.si : i2));
        {
            int k14 = 0;
            while (k14 < 1) {
                k14++;
                Main.mix(-(145));
                Main.mix(((((l4) | (l4))) + (((~(l3)) + (((l4) * (l3)))))));
                try {
                    synchronized (Main.lock) {
                        if ((Main.ss < Main.ss) && (d7 < p2)) throw new FzError(69);
                        for (int k15 = 0; k15 < 1; k15++) {
                            p2 = -p2;
                            d6 = -d6;
                        }
                        switch (-65536) {
                            case 0:
                            case 99:
                        }
                    }
                } catch (ArrayIndexOutOfBoundsException e16) {
                    Main.mixo(e16.getClass().getName());
                } catch (Exception e17) {
                    Main.mixo(e17.getClass().getName());
                } finally {
                }
            }
        }
        Main.mix(i2);
        Main.mix(l3);
        Main.mix(l4);
        Main.mixf(f5);
        Main.mixd(d7);
        Main.mix(c8);
        Main.mix((p0) ? 1 : 2);
        Main.mix((z9) ? 1 : 2);
        Main.mix((z10) ? 1 : 2);
        Main.mixo(p1);
        Main.mixo(o12);
        Main.mixo(sb.toString());
        return Main.sl;
    }
    double m1(short p0, Object p1, char p2) {
        int i1 = -65536;
        int i2 = 0;
        float f3 = -859.606f;
        float f4 = 2.5e9f;
        char c5 = 'a';
        char c6 = (char) 65535;
        byte b7 = (byte) 0;
        byte b8 = (byte) 127;
        Object o9 = Main.so;
        char[] ac10 = Main.gachar;
        StringBuffer sb = new StringBuffer();
        if ((Main.sl > ((Main.sl) * (((this.gl) ^ (this.gl))))) && ((((((-140) >>> (i1)) | ((-140) << (32 - (i1)))) & 4) == 0) && (p1 instanceof int[]))) {
            Main.mix(i1);
            i2--;
        }
        p0 = p0;
        Main.mix(~(this.gi));
        Main.mixo(("s" + (i1)));
        switch (((((((A0) new C0()).v(36)) >>> (50)) | ((((A0) new C0()).v(36)) << (32 - (50))))) & 7) {
            case 1:
                for (int k11 = 0; k11 < 5; k11++) {
                    if (!(!(p2 > (char) 65535))) continue;
                    synchronized (Main.class) {
                        f4 = this.gf;
                        p1 = p1;
                    }
                }
            case 2:
                break;
            case 3:
                break;
            case 4:
                break;
            case 5:
                break;
            case 6:
                break;
            default:
        }
        Main.mix(i1);
        Main.mix(i2);
        Main.mixf(f3);
        Main.mixf(f4);
        Main.mix(p2);
        Main.mix(c5);
        Main.mix(b7);
        Main.mix(b8);
        Main.mix(p0);
        Main.mixo(sb.toString());
        return ((((Double.NaN) - (this.gd))) % (1.0));
    }
    private synchronized static long m2(int p0, Object p1, short p2) {
        int i1 = 0x55555555;
        int i2 = -260;
        long l3 = 64L;
        char c4 = (char) 0;
        char c5 = (char) 32768;
        short s6 = (short) 255;
        short s7 = (short) -32768;
        Object o8 = new A0();
        Object o9 = new B0();
        String[] ao10 = new String[8];
        double[] ad11 = new double[8];
        StringBuffer sb = new StringBuffer();
        String str12 = "";
        s7 = p2;
        if (Main.sd != ad11[(65535) & 7]) {
            Main.mix(((((Main.si) << (-1))) + (p0)));
            for (int k13 = 0; k13 < 3; k13++) {
                if (Main.ss < ((short) (k13 ^ (p2)))) continue;
            }
        }
        Main.mix(p0);
        Main.mix(i1);
        Main.mix(i2);
        Main.mix(l3);
        Main.mix(p2);
        Main.mix(s6);
        Main.mix(s7);
        Main.mixo(p1);
        Main.mixo(o8);
        Main.mixo(o9);
        Main.mixo(sb.toString());
        Main.mixo(str12);
        return l3;
    }
    private synchronized static double m3(short p0, int p1, short p2, boolean p3) {
        int i1 = 0;
        int i2 = 155;
        int i3 = 7;
        double d4 = Double.NaN;
        double d5 = 2.2250738585072014E-308;
        char c6 = (char) 0;
        byte b7 = (byte) 0;
        short s8 = (short) 128;
        short s9 = (short) 0;
        boolean z10 = true;
        Object o11 = null;
        Object[] ao12 = Main.gaObject;
        byte[] ab13 = Main.gabyte;
        StringBuffer sb = new StringBuffer();
        String str14 = "";
        if ((-2.5e9f != Main.sf) || (z10)) {
            try {
                Main.mix(((A0) new C0()).v(~(7)));
                if (o11 instanceof A0) {
                    Main.mix(m2(Main.si, o11, p2));
                }
                {
                    int k15 = 0;
                    L16: do {
                        k15++;
                        c6 = (((!((char) 127 < Main.sc)) && ('Z' == (char) 0)) ? ((char) (0 - (c6))) : ((char) (((Main.si) / (16)) | (((char) (Integer.MAX_VALUE - (c6)))))));
                        Main.ss = ((short) -(((short) (Main.si + (((short) (Main.si >> ((short) 128))))))));
                        synchronized (Main.lock) {
                            Main.mix((!(((char) (((i2) & (i3)) - (c6))) == ((char) (((int) (s8)) ^ ((char) 127))))) ? 1 : 2);
                            Main.mix((((long) (b7)) == Main.sl) ? 1 : 2);
                            Main.mix((((((2) >>> (186)) | ((2) << (32 - (186))))) * (Main.si)));
                        }
                    } while (k15 < 5);
                }
            } finally {
            }
        } else {
        }
        Main.mix(c6);
        Main.mix(p2);
        Main.mix(s8);
        Main.mix(s9);
        Main.mix((z10) ? 1 : 2);
        Main.mixo(o11);
        Main.mixo(sb.toString());
        Main.mixo(str14);
        return Double.POSITIVE_INFINITY;
    }
    static int m4() {
        int i1 = 0x55555555;
        long l2 = -54099L;
        float f3 = -2.5e9f;
        float f4 = 1.0f;
        char c5 = (char) 32768;
        byte b6 = (byte) -1;
        short s7 = (short) 255;
        short s8 = (short) 255;
        boolean z9 = true;
        boolean z10 = false;
        Object o11 = Main.so;
        Object o12 = null;
        A0[] ao13 = Main.gaA0;
        boolean[] az14 = new boolean[8];
        StringBuffer sb = new StringBuffer();
        l2 = ((l2) << (1));
        Main.mix(((l2) ^ (l2)));
        if (o11 == null) {
            if ((-729.6443531049658 < ((Main.sd > 0.0) ? Main.sd : Main.sd)) && (((short) (Main.si + ((short) 32767))) != s7)) {
                if (sb.length() > 200) sb.setLength(0);
                sb.append(Double.NaN <= Main.sd);
                {
                    o11 = Main.pick(i1);
                    if (o11 instanceof C0) Main.mix(5); else Main.mixo((I0) o11);
                }
                Main.mix(i1);
            } else {
                Main.sc = (char) 65535;
            }
            Main.mix(l2);
        } else {
            for (int k15 = 0; k15 < 3; k15++) {
                try {
                    Main.mix(((A0) Main.pickA(k15 + i1)).fi);
                } catch (NullPointerException e16) {
                    Main.mix(77);
                } finally {
                    Main.mix(k15);
                }
            }
        }
        Main.mix(l2);
        Main.mix(c5);
        Main.mix(b6);
        Main.mix(s8);
        Main.mixo(o11);
        Main.mixo(sb.toString());
        return i1;
    }
    synchronized int m5(byte p0, float p1, int p2, double p3) {
        int i1 = -1;
        int i2 = 191;
        int i3 = 127;
        float f4 = 1.4e-45f;
        double d5 = 118.42336720394928;
        double d6 = 753.6666030853833;
        byte b7 = (byte) 1;
        short s8 = (short) -1;
        short s9 = (short) 255;
        boolean z10 = false;
        Object o11 = null;
        Object o12 = null;
        long[] al13 = new long[8];
        char[] ac14 = new char[8];
        A0[] ao15 = new A0[8];
        StringBuffer sb = new StringBuffer();
        try {
            if (al13[1] <= ((long) ((char) 32768))) {
                for (int k16 = 0; k16 < 3; k16++) {
                    Main.sd = -(Main.sd) / 3.5;
                    Main.sd2 = -(((this.gd) % (p3))) / 3.5;
                    try {
                        z10 = this.gb != ((byte) (-69 * (Main.sb)));
                    } catch (ClassCastException e17) {
                        Main.mixo(e17.getClass().getName());
                    } catch (Exception e18) {
                        Main.mixo(e18.getClass().getName());
                    }
                }
            } else {
            }
        } catch (ClassCastException e19) {
            Main.mixo(e19.getClass().getName());
        } catch (Exception e20) {
            Main.mixo(e20.getClass().getName());
        }
        Main.mix(p2);
        Main.mix(i1);
        Main.mix(i2);
        Main.mixf(f4);
        Main.mix(p0);
        Main.mix(b7);
        Main.mix(s9);
        Main.mix((z10) ? 1 : 2);
        Main.mixo(o12);
        Main.mixo(sb.toString());
        return ((p2) ^ (((((1000003) * (Main.si))) >>> (5))));
    }
    static int m6() {
        int i1 = 32;
        int i2 = -300;
        int i3 = 32;
        long l4 = 1234567890123L;
        long l5 = -17787L;
        float f6 = Float.NaN;
        float f7 = 16777217.0f;
        double d8 = 2.2250738585072014E-308;
        char c9 = 'a';
        char c10 = (char) 127;
        byte b11 = (byte) 0;
        byte b12 = (byte) 0;
        short s13 = (short) 0;
        boolean z14 = false;
        Object o15 = null;
        Object[] ao16 = Main.gaObject;
        int[] ai17 = Main.gaint;
        StringBuffer sb = new StringBuffer();
        String str18 = "";
        Main.mix(i3);
        try {
            try {
                f7 = Main.sf;
                if (sb.length() > 200) sb.setLength(0);
                sb.append(Main.sl);
            } catch (Exception e19) {
                Main.mixo(e19.getClass().getName());
                Main.mix(sb.length());
            }
            if (o15 instanceof String) {
                {
                    int k20 = 0;
                    while (k20 < 1) {
                        k20++;
                        {
                            int k21 = 0;
                            do {
                                k21++;
                            } while (k21 < 2);
                        }
                    }
                }
            }
        } catch (Exception e22) {
            Main.mixo(e22.getClass().getName());
        }
        Main.mix(i1);
        Main.mix(i3);
        Main.mixf(f7);
        Main.mixd(d8);
        Main.mix(c10);
        Main.mix(b11);
        Main.mix(b12);
        Main.mix((z14) ? 1 : 2);
        Main.mixo(o15);
        Main.mixo(sb.toString());
        Main.mixo(str18);
        return ai17.length;
    }
    public static void main(String[] args) {
        Main self = new Main();
        try {
            Main.mix(m0(true, null, 0.1));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m0.0 " + ck);
        try {
            Main.mix(m0(false, "s", -0.0));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m0.1 " + ck);
        try {
            Main.mixd(self.m1((short) 32767, null, (char) 65535));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m1.0 " + ck);
        try {
            Main.mixd(self.m1((short) 32767, null, (char) 65535));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m1.1 " + ck);
        try {
            Main.mix(m2(0x80000000, new B0(), (short) 255));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m2.0 " + ck);
        try {
            Main.mix(m2(Integer.MIN_VALUE, null, (short) 128));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m2.1 " + ck);
        try {
            Main.mixd(m3((short) 128, 0, (short) 32767, true));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m3.0 " + ck);
        try {
            Main.mixd(m3((short) -1, 0x80000000, (short) 32767, true));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m3.1 " + ck);
        try {
            Main.mix(m4());
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m4.0 " + ck);
        try {
            Main.mix(m4());
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m4.1 " + ck);
        try {
            Main.mix(self.m5((byte) -1, 281.473f, 82, 762.8678201605655));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m5.0 " + ck);
        try {
            Main.mix(self.m5((byte) 127, 474.447f, 127, 766.0176528231143));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m5.1 " + ck);
        try {
            Main.mix(m6());
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m6.0 " + ck);
        try {
            Main.mix(m6());
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m6.1 " + ck);
        System.out.println("A0 " + A0.ti + " " + A0.tl + " " + Main.si + " " + Main.sl);
        System.out.println("end " + ck);
    }
}
