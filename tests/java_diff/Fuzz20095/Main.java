// Written by the differential fuzzer (tests/fuzz, seed 20095, source level 1.5): its
// compiled runs still print other checksums than the interpreter.
interface I0 {
    int iv(int x);
}
class FzError extends RuntimeException {
    int code;
    FzError(int c) { code = c; }
}
class A0 implements I0 {
    int fi = 128;
    long fl = 0L;
    float ff = -7.75f;
    double fd = 311.85295832198335;
    char fc = (char) 127;
    byte fb = (byte) 64;
    short fs = (short) 0;
    boolean fz = true;
    static int ti = 255;
    static long tl = 1L;
    static float tf = 1.4e-45f;
    static double td = -2.5;
    static char tc = (char) 65535;
    static byte tb = (byte) 1;
    static short ts = (short) -32768;
    static boolean tz = true;
    private int h(int p0) {
        int i1 = 0x55555555;
        long l2 = 1L;
        float f3 = -529.042f;
        double d4 = -9.3e18;
        double d5 = 4294967296.5;
        char c6 = 'Z';
        char c7 = (char) 255;
        byte b8 = (byte) 1;
        byte b9 = (byte) 64;
        short s10 = (short) 255;
        Object o11 = new B0();
        short[] as12 = new short[8];
        char[] ac13 = new char[8];
        if (-(((3.4028235e38f) / (((f3) * (A0.tf))))) != f3) {
            this.fz = o11 == null;
            Main.mix((c6 >= A0.tc) ? 1 : 2);
        }
        Main.mix(p0);
        Main.mix(i1);
        Main.mix(l2);
        Main.mixf(f3);
        Main.mixd(d4);
        Main.mixd(d5);
        Main.mix(c6);
        Main.mix(s10);
        return ((p0) & (2));
    }
    int v(int p0) {
        int i1 = 7;
        int i2 = 296;
        int i3 = Integer.MIN_VALUE;
        long l4 = Long.MAX_VALUE;
        float f5 = 698.102f;
        double d6 = Double.MAX_VALUE;
        double d7 = -2.5;
        char c8 = (char) 0;
        byte b9 = (byte) -128;
        short s10 = (short) 128;
        short s11 = (short) 32767;
        boolean z12 = true;
        Object o13 = Main.so;
        int[] ai14 = new int[8];
        short[] as15 = Main.gashort;
        StringBuffer sb = new StringBuffer();
        p0 = ai14[(-(~(i3))) & 7];
        ((B0) Main.pickA(((i1) + (i3)))).fl = -9L;
        {
            int k16 = 0;
            do {
                k16++;
                if (!(c8 == (char) 255)) break;
                ai14[k16 & 7] = k16;
            } while (k16 < 1);
        }
        Main.mix(p0);
        Main.mix(i1);
        Main.mix(i3);
        Main.mixf(f5);
        Main.mixd(d7);
        Main.mix(c8);
        Main.mix(b9);
        Main.mix((z12) ? 1 : 2);
        Main.mixo(o13);
        Main.mixo(sb.toString());
        return ai14[0];
    }
    long w(long p0) {
        int i1 = 32;
        long l2 = 21641L;
        float f3 = Float.NEGATIVE_INFINITY;
        float f4 = 3.4028235e38f;
        double d5 = 907.0025737298522;
        char c6 = (char) 0;
        short s7 = (short) 0;
        short s8 = (short) 32767;
        Object o9 = new B0();
        char[] ac10 = new char[8];
        Object[] ao11 = new Object[8];
        int[] ai12 = new int[8];
        StringBuffer sb = new StringBuffer();
        Main.mix(sb.length());
        {
            int k13 = 0;
            L14: do {
                k13++;
                Main.mix(Math.min(h(((i1) % (1))), Math.abs(-276)));
                if (true) {
                }
            } while (k13 < 6);
        }
        Main.mix(i1);
        Main.mix(l2);
        Main.mixf(f3);
        Main.mixf(f4);
        Main.mix(c6);
        Main.mix(s7);
        Main.mix(s8);
        Main.mixo(sb.toString());
        return -4294967296L;
    }
    synchronized double dv(double p0) {
        int i1 = -41;
        int i2 = 117;
        long l3 = 0x100000000L;
        float f4 = -660.765f;
        float f5 = 1.0e10f;
        double d6 = Double.NEGATIVE_INFINITY;
        char c7 = (char) 32768;
        Object o8 = Main.so;
        Object o9 = new C0();
        A0[] ao10 = Main.gaA0;
        boolean[] az11 = new boolean[8];
        char[] ac12 = Main.gachar;
        StringBuffer sb = new StringBuffer();
        Main.mix((((i2) >>> (i2)) | ((i2) << (32 - (i2)))));
        synchronized (Main.pick(Math.min(i1, i2))) {
            ++c7;
            if (o9 instanceof C0) {
                if (563.2313950990504 < ((Double.NaN) / (-232.84290053230586))) throw new FzError(43);
            }
        }
        Main.mix(i1);
        Main.mix(i2);
        Main.mix(l3);
        Main.mixd(p0);
        Main.mix(c7);
        Main.mixo(o9);
        Main.mixo(sb.toString());
        return p0;
    }
    public int iv(int p0) {
        int i1 = -51;
        int i2 = -33;
        long l3 = 1L;
        long l4 = 68573L;
        float f5 = -879.485f;
        byte b6 = (byte) 0;
        byte b7 = (byte) 1;
        short s8 = (short) 32767;
        Object o9 = new C0();
        Object o10 = Main.so;
        A0[] ao11 = new A0[8];
        if (((((0.1) % (this.fd))) + (this.fd)) >= ((A0.td) - (Main.sd))) {
        }
        Main.mix(i2);
        Main.mix(l4);
        Main.mixf(f5);
        Main.mix(b7);
        Main.mix(s8);
        Main.mixo(o10);
        return i1;
    }
}
class B0 extends A0 {
    static double td = 3.5;
    static char tc = (char) 0;
    private int h(int p0) {
        int i1 = 3;
        int i2 = 33;
        long l3 = 0x7fffffffffffffffL;
        long l4 = 0x8000000000000000L;
        float f5 = 3.4028235e38f;
        float f6 = -185.877f;
        char c7 = (char) 65535;
        short s8 = (short) 128;
        Object o9 = Main.so;
        double[] ad10 = Main.gadouble;
        char[] ac11 = new char[8];
        StringBuffer sb = new StringBuffer();
        String str12 = "";
        Main.mix(l4);
        Main.mix((162.467f) > (f6) ? B0.ti : p0);
        for (int k13 = 0; k13 < 5; k13++) {
            try {
            } finally {
            }
        }
        Main.mix(p0);
        Main.mix(i1);
        Main.mix(i2);
        Main.mix(l3);
        Main.mix(l4);
        Main.mixo(o9);
        Main.mixo(sb.toString());
        Main.mixo(str12);
        return ((((i2) + (p0))) << (-9L));
    }
    static long sh(long p0, int p1) {
        int i1 = -166;
        int i2 = 1000003;
        int i3 = 3;
        byte b4 = (byte) 0;
        short s5 = (short) -32768;
        Object o6 = Main.so;
        Object o7 = new B0();
        long[] al8 = Main.galong;
        double[] ad9 = new double[8];
        A0[] ao10 = Main.gaA0;
        StringBuffer sb = new StringBuffer();
        if (p0 >= p0) {
            Main.mix((o7 == null) ? 1 : 2);
        } else {
        }
        Main.mix(p1);
        Main.mix(i1);
        Main.mix(i3);
        Main.mix(b4);
        Main.mix(s5);
        Main.mixo(o7);
        Main.mixo(sb.toString());
        return -93112L;
    }
}
class C0 extends B0 {
    static int ti = 2;
    static long sh(long p0, int p1) {
        int i1 = 107;
        int i2 = 33;
        int i3 = 0;
        long l4 = 0x8000000000000000L;
        long l5 = -61278L;
        float f6 = 1.0e10f;
        float f7 = 1.0f;
        double d8 = 0.0;
        double d9 = 4294967296.5;
        short s10 = (short) 255;
        short s11 = (short) 32767;
        Object o12 = null;
        byte[] ab13 = Main.gabyte;
        StringBuffer sb = new StringBuffer();
        for (int k14 = 0; k14 < 5; k14++) {
            d8 = -d8;
        }
        switch ((i1) & 7) {
            case -2:
                break;
            case -1:
                break;
            case 0:
                break;
            case 1:
                break;
            case 2:
                break;
            case 3:
                break;
        }
        Main.mix(p1);
        Main.mix(i2);
        Main.mix(i3);
        Main.mix(p0);
        Main.mix(l5);
        Main.mixf(f6);
        Main.mixf(f7);
        Main.mixd(d8);
        Main.mix(s10);
        Main.mixo(o12);
        Main.mixo(sb.toString());
        return Math.abs(p0);
    }
    int v(int p0) {
        int i1 = 65535;
        int i2 = -210;
        float f3 = 1.4e-45f;
        double d4 = 1.0;
        double d5 = 4294967296.5;
        char c6 = 'a';
        char c7 = (char) 255;
        Object o8 = new C0();
        double[] ad9 = Main.gadouble;
        int[] ai10 = new int[8];
        short[] as11 = Main.gashort;
        Object[] ao12 = Main.gaObject;
        StringBuffer sb = new StringBuffer();
        String str13 = "";
        c6 = ((char) (i1 | (((char) ~(this.fc)))));
        Main.mix(p0);
        Main.mix(i2);
        Main.mixf(f3);
        Main.mixd(d5);
        Main.mixo(o8);
        Main.mixo(sb.toString());
        Main.mixo(str13);
        return ((int) (C0.ts));
    }
    double dv(double p0) {
        int i1 = 56;
        long l2 = -6003L;
        char c3 = (char) 0;
        char c4 = (char) 0;
        short s5 = (short) -1;
        Object o6 = new C0();
        A0[] ao7 = Main.gaA0;
        String[] ao8 = Main.gaString;
        int[] ai9 = new int[8];
        StringBuffer sb = new StringBuffer();
        C0.tl = l2;
        Main.mix(i1);
        Main.mixd(p0);
        Main.mix(s5);
        Main.mixo(o6);
        Main.mixo(sb.toString());
        return ((!(p0 > p0)) ? ((p0) % (1.0)) : Main.sd);
    }
    public int iv(int p0) {
        int i1 = 2;
        long l2 = 0x7fffffffffffffffL;
        long l3 = -1L;
        float f4 = 1.0f;
        short s5 = (short) -32768;
        boolean z6 = false;
        Object o7 = Main.so;
        Object o8 = new A0();
        char[] ac9 = Main.gachar;
        short[] as10 = Main.gashort;
        ac9 = new char[8];
        Main.mix(p0);
        Main.mix(i1);
        Main.mix(l2);
        Main.mix(l3);
        Main.mixf(f4);
        Main.mix(s5);
        Main.mix((z6) ? 1 : 2);
        Main.mixo(o8);
        return ((~(-(32))) % (-1));
    }
}
class D0 extends A0 {
    static double td = 3.5;
    static char tc = (char) 255;
    static short ts = (short) 32767;
    static long sh(long p0, int p1) {
        int i1 = 3;
        int i2 = -1;
        int i3 = -7;
        float f4 = 2.5e9f;
        float f5 = 0.1f;
        byte b6 = (byte) 127;
        short s7 = (short) -1;
        short s8 = (short) 0;
        Object o9 = new C0();
        Object o10 = null;
        String[] ao11 = new String[8];
        StringBuffer sb = new StringBuffer();
        if ((!(('Z' >= (char) 65535) || (D0.td > 900.6107045566582))) || (o9 == null)) throw new FzError(72);
        if (((i3) - (i3)) < i2) {
            {
                int k12 = 0;
                do {
                    k12++;
                } while (k12 < 4);
            }
        }
        Main.mix(i1);
        Main.mix(i2);
        Main.mix(i3);
        Main.mixf(f5);
        Main.mix(b6);
        Main.mix(s7);
        Main.mixo(o10);
        Main.mixo(sb.toString());
        return ((D0.tl) >> (64));
    }
    synchronized int v(int p0) {
        int i1 = 0x7fffffff;
        int i2 = -295;
        long l3 = -1L;
        long l4 = 87655L;
        double d5 = 740.9936555198315;
        double d6 = -256.5171404692992;
        char c7 = (char) 32768;
        byte b8 = (byte) 64;
        byte b9 = (byte) -1;
        short s10 = (short) 0;
        short s11 = (short) -1;
        boolean z12 = true;
        Object o13 = null;
        double[] ad14 = new double[8];
        short[] as15 = Main.gashort;
        String[] ao16 = Main.gaString;
        if (o13 == null) {
            synchronized (Main.pick(i2)) {
            }
        }
        Main.mix(i1);
        Main.mix(i2);
        Main.mixd(d5);
        Main.mixd(d6);
        Main.mix(c7);
        Main.mix(b8);
        Main.mix(b9);
        Main.mix(s10);
        return ((int) (b9));
    }
    long w(long p0) {
        int i1 = 93;
        int i2 = 65535;
        long l3 = 0x100000000L;
        float f4 = 2.5e9f;
        byte b5 = (byte) -128;
        byte b6 = (byte) -1;
        boolean z7 = true;
        Object o8 = Main.so;
        Object o9 = Main.so;
        short[] as10 = Main.gashort;
        A0[] ao11 = new A0[8];
        char[] ac12 = Main.gachar;
        float[] af13 = new float[8];
        String str14 = "";
        b6 = b6;
        Main.mix(i1);
        Main.mix(p0);
        Main.mixf(f4);
        Main.mix(b6);
        Main.mixo(o9);
        Main.mixo(str14);
        return -(((l3) & (p0)));
    }
    double dv(double p0) {
        int i1 = 197;
        long l2 = Long.MAX_VALUE;
        double d3 = 294.90440836924927;
        char c4 = (char) 0;
        byte b5 = (byte) 127;
        byte b6 = (byte) -128;
        short s7 = (short) 32767;
        short s8 = (short) 255;
        boolean z9 = false;
        boolean z10 = false;
        Object o11 = new B0();
        boolean[] az12 = Main.gaboolean;
        int[] ai13 = Main.gaint;
        byte[] ab14 = Main.gabyte;
        long[] al15 = Main.galong;
        StringBuffer sb = new StringBuffer();
        Main.mix(((((i1) + (ai13[6]))) % (16)));
        Main.mixd(D0.td);
        i1 += 3L;
        s7 = s7;
        Main.mix(i1);
        Main.mix(b5);
        Main.mix(b6);
        Main.mix(s7);
        Main.mix(s8);
        Main.mix((z10) ? 1 : 2);
        Main.mixo(o11);
        Main.mixo(sb.toString());
        return D0.td;
    }
    public int iv(int p0) {
        int i1 = -115;
        int i2 = 0x55555555;
        long l3 = 0x8000000000000000L;
        long l4 = 75992L;
        float f5 = 831.446f;
        float f6 = 0.0f;
        double d7 = Double.NEGATIVE_INFINITY;
        double d8 = 3.5;
        char c9 = 'a';
        char c10 = 'a';
        byte b11 = (byte) 64;
        byte b12 = (byte) -1;
        short s13 = (short) 255;
        boolean z14 = false;
        Object o15 = new C0();
        double[] ad16 = new double[8];
        byte[] ab17 = new byte[8];
        ++l3;
        Main.mix(((byte) (this.fi | (b11))));
        synchronized (this) {
            try {
            } finally {
            }
        }
        Main.mix(p0);
        Main.mix(i1);
        Main.mix(l3);
        Main.mixf(f5);
        Main.mixd(d7);
        Main.mix(c9);
        Main.mix(c10);
        Main.mix(b11);
        Main.mix(b12);
        Main.mix((z14) ? 1 : 2);
        return ((Integer.MAX_VALUE) * ((((0x55555555) >>> (Main.si)) | ((0x55555555) << (32 - (Main.si))))));
    }
}
enum Shade { LIGHT, DARK, NONE }
class Box<T> {
    T v;
    Box(T v) { this.v = v; }
    T get() { return v; }
}
public class Main {
    static long ck = 17;
    static Object lock = new Object();
    static Object so = new B0();
    static int si = Integer.MAX_VALUE;
    int gi = -241;
    static long sl = Long.MAX_VALUE;
    long gl = 80909L;
    static float sf = 0.0f;
    float gf = Float.NEGATIVE_INFINITY;
    static double sd = -1.0e300;
    double gd = Double.NEGATIVE_INFINITY;
    static char sc = 'Z';
    char gc = 'a';
    static byte sb = (byte) 0;
    byte gb = (byte) 64;
    static short ss = (short) -1;
    short gs = (short) -1;
    static boolean sz = true;
    boolean gz = true;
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
    private double m0(Object p0) {
        int i1 = 15;
        int i2 = 1000003;
        long l3 = -11267L;
        float f4 = 0.1f;
        char c5 = 'Z';
        char c6 = (char) 255;
        byte b7 = (byte) -1;
        short s8 = (short) 128;
        short s9 = (short) 32767;
        Object o10 = null;
        boolean[] az11 = new boolean[8];
        StringBuffer sb = new StringBuffer();
        String str12 = "";
        switch (c6) {
            case 3:
                break;
            case 4:
                if (sb.length() > 200) sb.setLength(0);
                sb.append(31 <= i2);
                break;
            case 5:
                Main.mix(~(((((i2) >>> (5))) + (this.gi))));
                if ((o10 instanceof C0) && ((((b7 < b7) && (-184.2298306383292 == Main.sd)) && ((this.gs != (short) 128) || (l3 != Main.sl))) || ((!((short) 128 <= s8)) || (Main.sc != c5)))) {
                    if (((char) ((((26) >>> (i2)) | ((26) << (32 - (i2)))))) >= ((char) (this.gi * (c5)))) {
                        {
                            int k13 = 0;
                            while (k13 < 6) {
                                k13++;
                                o10 = new B0();
                            }
                        }
                    }
                }
                break;
            default:
        }
        Main.mix(i2);
        Main.mix(l3);
        Main.mix(c5);
        Main.mix(c6);
        Main.mix(b7);
        Main.mix(s8);
        Main.mix(s9);
        Main.mixo(o10);
        Main.mixo(sb.toString());
        Main.mixo(str12);
        return -1.0e300;
    }
    synchronized strictfp static double m1() {
        int i1 = 1000003;
        int i2 = -65536;
        int i3 = 32;
        double d4 = 1.0e19;
        double d5 = 4294967296.5;
        char c6 = (char) 127;
        byte b7 = (byte) -128;
        byte b8 = (byte) 0;
        short s9 = (short) 128;
        short s10 = (short) 0;
        boolean z11 = false;
        boolean z12 = true;
        Object o13 = null;
        Object o14 = null;
        A0[] ao15 = Main.gaA0;
        float[] af16 = new float[8];
        o14 = new B0();
        switch ((i2) & 7) {
            case 1:
                break;
            case 2:
        }
        Main.mixd(((A0) null).dv(d5));
        Main.mix((0.1f) > (Main.sf) ? Main.si : i2);
        for (Shade sh : Shade.values()) Main.mix(sh.ordinal() * i2);
        Main.mix(i2);
        if (((((0x7fffffffffffffffL >= Main.sl) ? 0.1f : -7.75f)) % (Main.sf)) == ((Main.sf) - (((2.5e9f) % (1.4e-45f))))) {
            Main.mix(s9);
        } else {
            Main.mix(Main.sb);
        }
        Main.mix(i2);
        Main.mixd(d5);
        Main.mix(b7);
        Main.mix(b8);
        Main.mix(s9);
        Main.mix((z11) ? 1 : 2);
        Main.mixo(o13);
        return Main.sd;
    }
    private double m2() {
        int i1 = 299;
        float f2 = -7.75f;
        float f3 = 1.0f;
        double d4 = -2.5;
        double d5 = 852.9181055319718;
        short s6 = (short) 32767;
        short s7 = (short) 255;
        boolean z8 = true;
        Object o9 = null;
        double[] ad10 = new double[8];
        short[] as11 = Main.gashort;
        StringBuffer sb = new StringBuffer();
        String str12 = "";
        for (int k13 = 0; k13 < 4; k13++) {
            {
                int k14 = 0;
                while (k14 < 1) {
                    k14++;
                    Main.mix(((byte) (Main.si / (Main.sb))));
                    i1 = ((as11.length) % (k14));
                    z8 = Main.ss < (short) -32768;
                }
            }
        }
        Main.mix(i1);
        Main.mixd(d4);
        Main.mixd(d5);
        Main.mix(s6);
        Main.mix(s7);
        Main.mixo(o9);
        Main.mixo(sb.toString());
        Main.mixo(str12);
        return m0(Main.pick(i1));
    }
    static float m3(float p0, Object p1, boolean p2) {
        int i1 = -136;
        int i2 = 2;
        int i3 = 0x55555555;
        long l4 = -9L;
        long l5 = 63L;
        double d6 = Double.MAX_VALUE;
        char c7 = (char) 65535;
        char c8 = (char) 0;
        boolean z9 = false;
        boolean z10 = false;
        Object o11 = null;
        A0[] ao12 = Main.gaA0;
        int[] ai13 = Main.gaint;
        Object[] ao14 = new Object[8];
        String str15 = "";
        if (ai13 != null) for (int each16 : ai13) {
            Main.mix(each16);
        }
        Main.mixd(d6);
        if (((char) (Main.si)) != c8) {
            Main.sd = Double.MIN_VALUE;
            for (int k17 = 0; k17 < 6; k17++) {
                Main.mix((((-1.5f) * (p0))) > (Main.sf) ? Math.min(((I0) new A0()).iv(i2), i3) : k17);
                z9 = p1 instanceof C0;
                Main.mix(-4294967296L);
            }
        } else {
        }
        Main.mix(i2);
        Main.mix(i3);
        Main.mix(l4);
        Main.mix(l5);
        Main.mix(c8);
        Main.mix((z9) ? 1 : 2);
        Main.mixo(o11);
        Main.mixo(str15);
        return p0;
    }
    private static void m4(byte p0, double p1, short p2) {
        int i1 = 3;
        int i2 = Integer.MAX_VALUE;
        int i3 = -65536;
        long l4 = 1L;
        float f5 = 1.17549435E-38f;
        double d6 = -9.3e18;
        char c7 = (char) 65535;
        char c8 = (char) 0;
        byte b9 = (byte) 1;
        short s10 = (short) -32768;
        short s11 = (short) 32767;
        boolean z12 = true;
        Object o13 = new A0();
        char[] ac14 = new char[8];
        StringBuffer sb = new StringBuffer();
        try {
            if (((Main.sd < p1) ? (short) -1 : ((((short) 32767 < Main.ss) && ((short) 255 > p2)) ? Main.ss : s10)) >= Main.ss) {
                Main.mix(((((((((Main.si) ^ (i1))) >> (i1))) << (l4))) | (~(i1))));
                {
                    int k15 = 0;
                    L16: do {
                        k15++;
                        Main.mix(i1);
                    } while (k15 < 6);
                }
                if (sb.length() > 200) sb.setLength(0);
                sb.append(((char) ~('Z')));
            } else {
                switch ((Main.si) & 7) {
                    case 0:
                        break;
                    case 1:
                        break;
                    case 2:
                        Main.mix(i2);
                        if ((o13 instanceof String) || (z12)) {
                            Main.mix(Main.ss);
                            Main.mixf(f5);
                        } else {
                        }
                        break;
                    default:
                }
            }
        } catch (ArithmeticException e17) {
            Main.mixo(e17.getClass().getName());
        } finally {
        }
        Main.mix(i1);
        Main.mix(i3);
        Main.mixf(f5);
        Main.mixd(p1);
        Main.mixd(d6);
        Main.mix(c8);
        Main.mix(p0);
        Main.mix(b9);
        Main.mix(p2);
        Main.mix(s10);
        Main.mix(s11);
        Main.mix((z12) ? 1 : 2);
        Main.mixo(sb.toString());
    }
    strictfp void m5(double p0, double p1, double p2, char p3) {
        int i1 = 2;
        int i2 = 2;
        long l3 = 3975L;
        double d4 = 761.5182543924504;
        char c5 = (char) 0;
        char c6 = 'a';
        short s7 = (short) 0;
        Object o8 = new C0();
        boolean[] az9 = new boolean[8];
        String[] ao10 = Main.gaString;
        i1 = Math.abs(((i2) / (-1)));
        o8 = Main.pick(i2);
        synchronized (Main.lock) {
            try {
                Main.mix((Main.sf) > (-1.5f) ? Main.si : i2);
                try {
                    for (int k11 = 0; k11 < 4; k11++) {
                        Main.mix(i1);
                        d4 = ((((((127 & 7) == 0) || ((k11 & 1) == 0)) ? ((double) (this.gi)) : Math.abs(((p0) / (p1))))) % (p0));
                        Main.mix(az9.length);
                        l3 = l3;
                    }
                    for (int k12 = 0; k12 < 5; k12++) {
                    }
                } finally {
                }
            } catch (ArithmeticException e13) {
                Main.mixo(e13.getClass().getName());
            } catch (FzError e14) {
                Main.mixo(e14.getClass().getName());
            }
        }
        Main.mix(i1);
        Main.mix(i2);
        Main.mixd(p2);
        Main.mixd(d4);
        Main.mix(p3);
        Main.mix(c6);
        Main.mix(s7);
        Main.mixo(o8);
    }
    long m6(char p0, double p1) {
        int i1 = 0x7fffffff;
        float f2 = 0.0f;
        float f3 = -158.356f;
        char c4 = (char) 32768;
        char c5 = (char) 32768;
        short s6 = (short) 128;
        short s7 = (short) 32767;
        Object o8 = new A0();
        Object o9 = new B0();
        Object[] ao10 = Main.gaObject;
        StringBuffer sb = new StringBuffer();
        String str11 = "";
        f2 = -(-(Main.sf));
        p1 = ((p1) + (((p1) / (p1))));
        if (str11.length() > 200) str11 = "";
        str11 = str11 + (((Main.sl) & (this.gl))) + ",";
        s6 /= ((long) (-(Integer.MAX_VALUE)));
        if (((byte) (((int) (1L)) + (Main.sb))) >= ((byte) (i1 | (Main.sb)))) throw new FzError(45);
        if ((this.gi == i1) && (Double.POSITIVE_INFINITY > p1)) throw new FzError(63);
        Main.mix((((double) (((char) (121 * (c4))))) == 0.0) ? 1 : 2);
        Main.mix(0xffffffffL);
        Main.mix(s7);
        this.gc = 'Z';
        if (s6 == Main.ss) {
        } else {
        }
        Main.mix(i1);
        Main.mixf(f2);
        Main.mixf(f3);
        Main.mix(s6);
        Main.mixo(o8);
        Main.mixo(o9);
        Main.mixo(sb.toString());
        Main.mixo(str11);
        return this.gl;
    }
    public static void main(String[] args) {
        Main self = new Main();
        try {
            Main.mixd(self.m0(new B0()));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m0.0 " + ck);
        try {
            Main.mixd(self.m0(new B0()));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m0.1 " + ck);
        try {
            Main.mixd(m1());
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m1.0 " + ck);
        try {
            Main.mixd(m1());
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m1.1 " + ck);
        try {
            Main.mixd(self.m2());
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m2.0 " + ck);
        try {
            Main.mixd(self.m2());
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m2.1 " + ck);
        try {
            Main.mixf(m3(0.0f, "s", true));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m3.0 " + ck);
        try {
            Main.mixf(m3(Float.POSITIVE_INFINITY, null, true));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m3.1 " + ck);
        try {
            m4((byte) 64, -621.190881067047, (short) -32768);
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m4.0 " + ck);
        try {
            m4((byte) -128, 1.0e19, (short) -1);
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m4.1 " + ck);
        try {
            self.m5(2.2250738585072014E-308, 3.5, 217.88268264775002, (char) 255);
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m5.0 " + ck);
        try {
            self.m5(1.0, -2.5, -104.12515703460383, (char) 127);
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m5.1 " + ck);
        try {
            Main.mix(self.m6('a', 1.0));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m6.0 " + ck);
        try {
            Main.mix(self.m6('a', 4294967296.5));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m6.1 " + ck);
        System.out.println("A0 " + A0.ti + " " + A0.tl + " " + Main.si + " " + Main.sl);
        System.out.println("end " + ck);
    }
}
