// Written by the differential fuzzer (tests/fuzz, seed 122, source level 1.5): its
// compiled checksums differed from the interpreter's on one stage of this code.
interface I0 {
    int iv(int x);
}
class FzError extends RuntimeException {
    int code;
    FzError(int c) { code = c; }
}
class A0 implements I0 {
    int fi = 0x7fffffff;
    long fl = -4294967296L;
    float ff = 957.964f;
    double fd = -0.0;
    char fc = (char) 255;
    byte fb = (byte) -128;
    short fs = (short) 0;
    boolean fz = false;
    static int ti = 31;
    static long tl = 0xffffffffL;
    static float tf = Float.NEGATIVE_INFINITY;
    static double td = 4294967296.5;
    static char tc = 'Z';
    static byte tb = (byte) -1;
    static short ts = (short) 255;
    static boolean tz = true;
    private int h(int p0) {
        int i1 = 44;
        float f2 = -208.416f;
        double d3 = -285.75222607766887;
        double d4 = -530.0508471157857;
        char c5 = (char) 32768;
        char c6 = (char) 32768;
        byte b7 = (byte) -128;
        byte b8 = (byte) 1;
        short s9 = (short) 255;
        boolean z10 = true;
        Object o11 = new C0();
        Object o12 = new B0();
        String[] ao13 = new String[8];
        StringBuffer sb = new StringBuffer();
        {
            o12 = Main.so;
            Main.mix(o12 instanceof D0 ? 3 : 4);
            Main.mixo((I0) o12);
        }
        Main.mix(p0);
        Main.mix(i1);
        Main.mixd(d3);
        Main.mixd(d4);
        Main.mix(c5);
        Main.mix(c6);
        Main.mix(b8);
        Main.mix(s9);
        Main.mixo(o11);
        Main.mixo(o12);
        Main.mixo(sb.toString());
        return this.fi;
    }
    static long sh(long p0, int p1) {
        int i1 = 33;
        int i2 = 127;
        double d3 = -827.67530972245;
        double d4 = 0.0;
        byte b5 = (byte) 127;
        byte b6 = (byte) -1;
        short s7 = (short) 0;
        short s8 = (short) -32768;
        boolean z9 = true;
        boolean z10 = true;
        Object o11 = null;
        Object o12 = new C0();
        boolean[] az13 = Main.gaboolean;
        A0[] ao14 = Main.gaA0;
        String[] ao15 = Main.gaString;
        long[] al16 = Main.galong;
        if (Main.sd == d4) {
            p0 = p0;
            {
                int k17 = 0;
                while (k17 < 2) {
                    k17++;
                    try {
                    } catch (NegativeArraySizeException e18) {
                        Main.mixo(e18.getClass().getName());
                    } catch (ClassCastException e19) {
                        Main.mixo(e19.getClass().getName());
                    }
                }
            }
        }
        Main.mix(p1);
        Main.mix(i1);
        Main.mix(i2);
        Main.mixd(d3);
        Main.mixd(d4);
        Main.mix(s7);
        Main.mix(s8);
        Main.mix((z9) ? 1 : 2);
        Main.mix((z10) ? 1 : 2);
        Main.mixo(o11);
        return Math.abs(A0.tl);
    }
    int v(int p0) {
        int i1 = 110;
        long l2 = 0x7fffffffffffffffL;
        long l3 = 0x7fffffffffffffffL;
        float f4 = -0.0f;
        double d5 = -702.2903448120105;
        byte b6 = (byte) -128;
        short s7 = (short) 32767;
        short s8 = (short) 0;
        boolean z9 = false;
        Object o10 = new A0();
        short[] as11 = Main.gashort;
        int[] ai12 = Main.gaint;
        Main.mix(((A0.tc >= A0.tc) ? ((char) (1 + ('Z'))) : Main.sc));
        {
            int k13 = 0;
            do {
                k13++;
                for (int k14 = 0; k14 < 5; k14++) {
                    d5 = -d5;
                }
                if (o10 == null) break;
            } while (k13 < 6);
        }
        d5 = ((-(1.0e19)) % (Double.POSITIVE_INFINITY));
        Main.mix(i1);
        Main.mix(l2);
        Main.mixf(f4);
        Main.mix(b6);
        Main.mix(s7);
        Main.mix(s8);
        return p0;
    }
    long w(long p0) {
        int i1 = 0x7fffffff;
        int i2 = -1;
        int i3 = 3;
        long l4 = 0x5555555555555555L;
        long l5 = 90887L;
        float f6 = -7.75f;
        float f7 = Float.NaN;
        double d8 = 0.1;
        char c9 = 'Z';
        short s10 = (short) -1;
        short s11 = (short) -1;
        boolean z12 = false;
        boolean z13 = false;
        Object o14 = new B0();
        Object o15 = null;
        boolean[] az16 = new boolean[8];
        double[] ad17 = Main.gadouble;
        short[] as18 = new short[8];
        Object[] ao19 = new Object[8];
        StringBuffer sb = new StringBuffer();
        String str20 = "";
        Main.mix(((-(i3)) ^ (128)));
        Main.mix(((short) (i3 / (((short) (((char) (i1 ^ (c9)))))))));
        synchronized (this) {
        }
        Main.mix(i1);
        Main.mix(i2);
        Main.mix(p0);
        Main.mix(l4);
        Main.mix(l5);
        Main.mixf(f6);
        Main.mixd(d8);
        Main.mix((z13) ? 1 : 2);
        Main.mixo(sb.toString());
        Main.mixo(str20);
        return ((l4) - (l5));
    }
    double dv(double p0) {
        int i1 = 270;
        int i2 = Integer.MIN_VALUE;
        float f3 = Float.NEGATIVE_INFINITY;
        double d4 = Double.POSITIVE_INFINITY;
        char c5 = (char) 0;
        char c6 = (char) 65535;
        byte b7 = (byte) -128;
        byte b8 = (byte) 0;
        short s9 = (short) -1;
        short s10 = (short) 0;
        Object o11 = new C0();
        Object o12 = Main.so;
        int[] ai13 = new int[8];
        short[] as14 = Main.gashort;
        float[] af15 = Main.gafloat;
        double[] ad16 = Main.gadouble;
        c5--;
        try {
            L18: for (int k17 = 0; k17 < 2; k17++) {
            }
        } catch (NullPointerException e19) {
            Main.mixo(e19.getClass().getName());
        } finally {
        }
        Main.mix(i2);
        Main.mixf(f3);
        Main.mixd(p0);
        Main.mix(b8);
        Main.mix(s9);
        return ad16[((af15.length) % (i2))];
    }
    public int iv(int p0) {
        int i1 = 255;
        int i2 = 0x7fffffff;
        long l3 = 64L;
        float f4 = 3.4028235e38f;
        double d5 = -360.4558288491162;
        double d6 = Double.POSITIVE_INFINITY;
        char c7 = (char) 65535;
        char c8 = 'Z';
        byte b9 = (byte) 64;
        short s10 = (short) -32768;
        short s11 = (short) 128;
        boolean z12 = false;
        boolean z13 = false;
        Object o14 = new C0();
        Object o15 = new A0();
        int[] ai16 = Main.gaint;
        Object[] ao17 = new Object[8];
        String str18 = "";
        Main.mix(((i1) + (Math.min(((-269) >>> (0)), i1))));
        b9 = b9;
        switch (ai16.length) {
            case 3:
                break;
            case 4:
            case 5:
                break;
            case 6:
            case 7:
        }
        Main.mix(i2);
        Main.mixd(d5);
        Main.mix(b9);
        Main.mix(s11);
        Main.mix((z12) ? 1 : 2);
        Main.mixo(str18);
        return h(Main.si);
    }
}
class B0 extends A0 {
    static long tl = 16182L;
    static float tf = -820.089f;
    static byte tb = (byte) 0;
    private int h(int p0) {
        int i1 = -29;
        int i2 = 123;
        double d3 = -605.0557726587118;
        double d4 = 412.78084911213955;
        byte b5 = (byte) 1;
        byte b6 = (byte) 127;
        short s7 = (short) 0;
        boolean z8 = false;
        boolean z9 = true;
        Object o10 = new B0();
        Object o11 = Main.so;
        String[] ao12 = Main.gaString;
        char[] ac13 = Main.gachar;
        float[] af14 = Main.gafloat;
        byte[] ab15 = new byte[8];
        StringBuffer sb = new StringBuffer();
        Main.mix(((-0.0 != B0.td) ? 127 : B0.ti));
        Main.mix(p0);
        Main.mix(i1);
        Main.mixd(d3);
        Main.mix(s7);
        Main.mixo(o10);
        Main.mixo(o11);
        Main.mixo(sb.toString());
        return 31;
    }
    double dv(double p0) {
        int i1 = -258;
        int i2 = 3;
        int i3 = 65535;
        long l4 = -25681L;
        long l5 = Long.MIN_VALUE;
        double d6 = Double.MAX_VALUE;
        double d7 = 4294967296.5;
        char c8 = (char) 65535;
        char c9 = (char) 65535;
        boolean z10 = false;
        Object o11 = null;
        int[] ai12 = new int[8];
        byte[] ab13 = Main.gabyte;
        double[] ad14 = new double[8];
        switch (((Integer.MAX_VALUE) >>> (l4))) {
            case -2147483648:
                break;
            case 0:
                switch (ai12.length) {
                    case 0:
                        {
                            int k15 = 0;
                            while (k15 < 4) {
                                k15++;
                                if (((char) (-677.904f)) < c8) break;
                                for (int k16 = 0; k16 < 8; k16++) {
                                    p0 = -p0;
                                    d6 = -d6;
                                    d7 = -d7;
                                }
                            }
                        }
                        for (int k17 = 0; k17 < 3; k17++) {
                        }
                        break;
                    default:
                }
                break;
            case 7:
                break;
            case 65536:
                break;
            default:
        }
        Main.mix(i1);
        Main.mix(i3);
        Main.mixd(p0);
        Main.mix(c8);
        Main.mix(c9);
        Main.mix((z10) ? 1 : 2);
        return this.fd;
    }
    public int iv(int p0) {
        int i1 = 0;
        int i2 = 3;
        float f3 = -1.044f;
        double d4 = 969.2943887644881;
        char c5 = (char) 0;
        char c6 = (char) 65535;
        byte b7 = (byte) 127;
        byte b8 = (byte) -128;
        boolean z9 = false;
        boolean z10 = true;
        Object o11 = new B0();
        Object o12 = new B0();
        byte[] ab13 = new byte[8];
        StringBuffer sb = new StringBuffer();
        switch (Math.abs(i1)) {
            case -1000000:
                break;
            case 1000:
            case 12345:
                break;
            case 2147483647:
                break;
            default:
        }
        Main.mix(i1);
        Main.mix(i2);
        Main.mixd(d4);
        Main.mix(c5);
        Main.mix(b7);
        Main.mix((z10) ? 1 : 2);
        Main.mixo(o11);
        Main.mixo(sb.toString());
        return ((ab13.length) | (this.fi));
    }
}
class C0 extends B0 {
    static char tc = (char) 32768;
    static byte tb = (byte) 1;
    static short ts = (short) -1;
    static boolean tz = false;
    private int h(int p0) {
        int i1 = 255;
        long l2 = Long.MAX_VALUE;
        long l3 = -37264L;
        float f4 = -2.5e9f;
        double d5 = -463.1318750845419;
        double d6 = 3.5;
        char c7 = (char) 65535;
        char c8 = (char) 127;
        byte b9 = (byte) 0;
        short s10 = (short) -1;
        Object o11 = new B0();
        Object o12 = Main.so;
        Object[] ao13 = new Object[8];
        double[] ad14 = Main.gadouble;
        boolean[] az15 = new boolean[8];
        byte[] ab16 = new byte[8];
        StringBuffer sb = new StringBuffer();
        String str17 = "";
        for (Shade sh : Shade.values()) Main.mix(sh.ordinal() * i1);
        f4 = Float.POSITIVE_INFINITY;
        Main.mix(c7);
        switch (Math.max(((128) * (this.fi)), p0)) {
            case -2147483648:
                break;
            default:
        }
        Main.mix(p0);
        Main.mix(i1);
        Main.mix(l2);
        Main.mix(l3);
        Main.mixf(f4);
        Main.mixo(o12);
        Main.mixo(sb.toString());
        Main.mixo(str17);
        return ((0) >>> (63));
    }
    static long sh(long p0, int p1) {
        int i1 = 0;
        int i2 = Integer.MIN_VALUE;
        int i3 = 1;
        long l4 = -34207L;
        long l5 = 3L;
        float f6 = Float.NEGATIVE_INFINITY;
        float f7 = -7.75f;
        byte b8 = (byte) 127;
        byte b9 = (byte) -128;
        short s10 = (short) 32767;
        Object o11 = Main.so;
        Object o12 = Main.so;
        byte[] ab13 = new byte[8];
        double[] ad14 = Main.gadouble;
        long[] al15 = Main.galong;
        StringBuffer sb = new StringBuffer();
        --i3;
        i2 = i1;
        {
            int k16 = 0;
            do {
                k16++;
                ad14[k16 & 7] = k16;
                if ((i2 & 3) == 0) throw new FzError(9);
            } while (k16 < 5);
        }
        Main.mix(i1);
        Main.mix(l4);
        Main.mixf(f6);
        Main.mix(s10);
        Main.mixo(o11);
        Main.mixo(o12);
        Main.mixo(sb.toString());
        return 42066L;
    }
    int v(int p0) {
        int i1 = 31;
        int i2 = -72;
        long l3 = Long.MAX_VALUE;
        long l4 = -14369L;
        float f5 = -2.5e9f;
        float f6 = 807.997f;
        double d7 = -0.0;
        char c8 = 'a';
        char c9 = (char) 65535;
        byte b10 = (byte) 0;
        short s11 = (short) 255;
        short s12 = (short) -1;
        boolean z13 = false;
        Object o14 = new A0();
        Object o15 = new B0();
        A0[] ao16 = new A0[8];
        String[] ao17 = new String[8];
        int[] ai18 = new int[8];
        String str19 = "";
        if (c8 > Main.sc) {
            Main.mix(((((z13) || (!(s11 <= (short) -1))) || (((char) (i1 / (Main.sc))) != (((byte) 127 >= b10) ? Main.sc : c9))) ? Math.min(l3, ((0.1f < Main.sf) ? -94541L : l4)) : 0x5555555555555555L));
            o14 = new B0();
        }
        Main.mix(i1);
        Main.mix(l3);
        Main.mixf(f5);
        Main.mix(c9);
        Main.mix(b10);
        Main.mix(s12);
        Main.mixo(o14);
        Main.mixo(o15);
        Main.mixo(str19);
        return ai18[(i2) & 7];
    }
    double dv(double p0) {
        int i1 = 31;
        int i2 = 128;
        long l3 = 1L;
        long l4 = 16869L;
        byte b5 = (byte) -128;
        boolean z6 = true;
        Object o7 = new B0();
        Object o8 = new C0();
        A0[] ao9 = Main.gaA0;
        String[] ao10 = new String[8];
        float[] af11 = new float[8];
        String str12 = "";
        if (o8 == null) {
            if ((o7 instanceof A0) && (!(o8 instanceof D0))) {
            } else {
            }
        }
        Main.mix(b5);
        Main.mixo(o8);
        Main.mixo(str12);
        return ((this.fd) + (((p0) % (p0))));
    }
    public int iv(int p0) {
        int i1 = 224;
        int i2 = 32;
        byte b3 = (byte) -128;
        Object o4 = null;
        Object o5 = new B0();
        char[] ac6 = new char[8];
        short[] as7 = Main.gashort;
        int[] ai8 = new int[8];
        double[] ad9 = Main.gadouble;
        as7[(C0.ti) & 7] = ((short) (((p0) * (59)) >> (Main.ss)));
        Main.mix((-538.896f) > (((C0.tf) + (2.5e9f))) ? 31 : p0);
        Main.mix(i1);
        Main.mixo(o4);
        return Main.si;
    }
}
class D0 extends A0 {
    static boolean tz = false;
    private int h(int p0) {
        int i1 = 33;
        int i2 = -65536;
        long l3 = -69354L;
        float f4 = 704.476f;
        float f5 = 0.0f;
        double d6 = 0.1;
        double d7 = 629.4455201653936;
        char c8 = (char) 127;
        short s9 = (short) 0;
        Object o10 = Main.so;
        Object o11 = new A0();
        float[] af12 = new float[8];
        long[] al13 = Main.galong;
        StringBuffer sb = new StringBuffer();
        Main.sd = -(((double) ((byte) 127))) / 3.5;
        Main.sd2 = -(d7) / 3.5;
        Main.mix(i1);
        Main.mix(i2);
        Main.mix(l3);
        Main.mixf(f4);
        Main.mixd(d6);
        Main.mixd(d7);
        Main.mix(c8);
        Main.mix(s9);
        Main.mixo(o11);
        Main.mixo(sb.toString());
        return D0.ti;
    }
    int v(int p0) {
        int i1 = Integer.MIN_VALUE;
        int i2 = 0x80000000;
        int i3 = 0x7fffffff;
        long l4 = 13964L;
        double d5 = -975.1530928305106;
        boolean z6 = true;
        Object o7 = new B0();
        Object[] ao8 = new Object[8];
        short[] as9 = Main.gashort;
        String str10 = "";
        Main.mix(((int) (Main.si)));
        if (!(((1000003 > 246) ? this.fb : D0.tb) != ((byte) (Main.si * (this.fb))))) throw new FzError(9);
        as9 = new short[8];
        if (str10.length() > 200) str10 = "";
        str10 = str10 + (("s" + (i1))) + ",";
        d5 = -817.8686509210518;
        Main.mix(p0);
        Main.mix(i1);
        Main.mix(i2);
        Main.mixd(d5);
        Main.mixo(str10);
        return ((Main.si) & (208));
    }
    long w(long p0) {
        int i1 = 0;
        float f2 = 1.0f;
        double d3 = -203.63764798838304;
        double d4 = 1.0;
        char c5 = (char) 127;
        char c6 = 'a';
        boolean z7 = false;
        Object o8 = new C0();
        double[] ad9 = Main.gadouble;
        char[] ac10 = Main.gachar;
        float[] af11 = new float[8];
        Main.mix(((Math.max(3L, ((p0) * (~(19175L))))) & (-1L)));
        {
            int dead12 = 0;
            if (o8 == null) dead12 = ((int) (-1.0e300));
        }
        Main.mixf(f2);
        Main.mixd(d3);
        Main.mixd(d4);
        Main.mix(c5);
        return p0;
    }
    public synchronized int iv(int p0) {
        int i1 = 128;
        float f2 = -2.5e9f;
        char c3 = (char) 255;
        char c4 = (char) 127;
        byte b5 = (byte) -1;
        byte b6 = (byte) 1;
        short s7 = (short) -1;
        short s8 = (short) -1;
        boolean z9 = false;
        boolean z10 = false;
        Object o11 = Main.so;
        int[] ai12 = Main.gaint;
        switch (Main.sc) {
            case 3:
                break;
            case 4:
                break;
            case 5:
                {
                    o11 = Main.pick(p0);
                    Object oc13 = (A0) o11;
                    Main.mix(o11 instanceof I0 ? 6 : 7);
                }
                break;
            default:
                b6 = ((f2 > f2) ? ((byte) (p0 / (Main.sb))) : ((byte) (ai12.length ^ (D0.tb))));
        }
        Main.mix(p0);
        Main.mix(i1);
        Main.mix(s7);
        Main.mix((z9) ? 1 : 2);
        Main.mixo(o11);
        return -(p0);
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
    static int si = 26;
    int gi = Integer.MAX_VALUE;
    static long sl = 16743L;
    long gl = -4294967296L;
    static float sf = 57.348f;
    float gf = 1.17549435E-38f;
    static double sd = -2.5;
    double gd = 0.1;
    static char sc = (char) 32768;
    char gc = 'a';
    static byte sb = (byte) 127;
    byte gb = (byte) 127;
    static short ss = (short) 128;
    short gs = (short) 255;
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
    private strictfp static long m0(int p0, double p1) {
        int i1 = 7;
        int i2 = -276;
        long l3 = 43255L;
        long l4 = -21317L;
        float f5 = 3.4028235e38f;
        double d6 = 0.0;
        double d7 = 1.0e19;
        byte b8 = (byte) 0;
        byte b9 = (byte) -1;
        short s10 = (short) 255;
        short s11 = (short) 128;
        Object o12 = null;
        Object o13 = Main.so;
        boolean[] az14 = new boolean[8];
        byte[] ab15 = Main.gabyte;
        A0[] ao16 = Main.gaA0;
        try {
            {
                int k17 = 0;
                while (k17 < 6) {
                    k17++;
                    try {
                        Main.mix(((short) (((i2) | (az14.length)) | (((short) (i1 & (s11)))))));
                        if ((33 & 7) == 0) {
                            Main.sz = (o13 instanceof D0) && (((((2 & 1) == 0) ? i2 : 255) & 4) == 0);
                        } else {
                        }
                    } catch (IndexOutOfBoundsException e18) {
                        Main.mixo(e18.getClass().getName());
                    } catch (ArithmeticException e19) {
                        Main.mixo(e19.getClass().getName());
                    }
                }
            }
        } catch (FzError e20) {
            Main.mixo(e20.getClass().getName());
        }
        Main.mix(p0);
        Main.mix(i1);
        Main.mix(l4);
        Main.mixf(f5);
        Main.mixd(d7);
        Main.mix(b9);
        Main.mix(s10);
        Main.mixo(o12);
        return ((0xffffffffL) * (3L));
    }
    private strictfp static void m1(float p0, Object p1, char p2, boolean p3) {
        int i1 = -1;
        int i2 = 0;
        int i3 = 7;
        long l4 = -4294967296L;
        float f5 = 1.4e-45f;
        float f6 = 0.0f;
        char c7 = (char) 0;
        char c8 = (char) 65535;
        byte b9 = (byte) 64;
        byte b10 = (byte) -1;
        boolean z11 = true;
        boolean z12 = false;
        Object o13 = new C0();
        char[] ac14 = Main.gachar;
        int[] ai15 = new int[8];
        double[] ad16 = new double[8];
        String[] ao17 = new String[8];
        StringBuffer sb = new StringBuffer();
        Main.mix(((A0) new D0()).v(Math.max(Math.min(i1, 127), ((Main.si) * (0x80000000)))));
        if (o13 instanceof C0) {
            try {
                {
                    int k18 = 0;
                    do {
                        k18++;
                        synchronized (Main.lock) {
                            p1 = p1;
                            Main.mix(((((24 & 7) == 0) || (p1 instanceof int[])) ? ((I0) o13).iv(i3) : -(Main.si)));
                            {
                                o13 = o13;
                                if (o13 instanceof C0) { Main.mixo((C0) o13); }
                                Main.mixo((B0) o13);
                            }
                        }
                        if (((Main.si & 2) == 0) || ((0x100000000L > Main.sl) && ((byte) 1 == b9))) continue;
                        try {
                            Main.mixd(Math.floor(0.1));
                            z12 = ((A0) Main.pick(Main.si)).dv(((A0) null).dv(Main.sd)) == ((double) (Main.sd));
                        } catch (ArrayStoreException e19) {
                            Main.mixo(e19.getClass().getName());
                        } catch (NegativeArraySizeException e20) {
                            Main.mixo(e20.getClass().getName());
                            f6 = Main.sf;
                        }
                    } while (k18 < 4);
                }
            } catch (IndexOutOfBoundsException e21) {
                Main.mixo(e21.getClass().getName());
            } finally {
            }
        }
        Main.mix(i2);
        Main.mix(i3);
        Main.mixf(f6);
        Main.mix(c7);
        Main.mix(c8);
        Main.mix(b9);
        Main.mix(b10);
        Main.mix((p3) ? 1 : 2);
        Main.mixo(o13);
        Main.mixo(sb.toString());
    }
    private synchronized static long m2(boolean p0) {
        int i1 = 71;
        int i2 = 0x7fffffff;
        int i3 = 0x55555555;
        long l4 = -18891L;
        long l5 = -7260L;
        float f6 = Float.NaN;
        float f7 = 1.17549435E-38f;
        char c8 = (char) 32768;
        short s9 = (short) -1;
        short s10 = (short) 0;
        boolean z11 = true;
        boolean z12 = true;
        Object o13 = Main.so;
        Object o14 = new C0();
        int[] ai15 = Main.gaint;
        char[] ac16 = new char[8];
        StringBuffer sb = new StringBuffer();
        o14 = o13;
        ac16[((~(((i3) + (i2)))) | (i1))] = c8;
        o14 = new D0();
        try {
            Main.mix(-7);
            for (int k17 = 0; k17 < 2; k17++) {
                s9 = ((short) ((((-179) >>> (i3)) | ((-179) << (32 - (i3)))) ^ (((short) (i2 - ((short) 32767))))));
                i3 = 0x55555555;
            }
            {
                o14 = Main.so;
                Main.mix(o14 instanceof B0 ? 3 : 4);
                Main.mixo((I0) o14);
            }
        } catch (NullPointerException e18) {
            Main.mixo(e18.getClass().getName());
        } catch (RuntimeException e19) {
            Main.mixo(e19.getClass().getName());
        }
        Main.mix(((long) (((Double.MAX_VALUE) / (((double) (Math.abs(Float.NaN))))))));
        ++l4;
        Main.mix(i2);
        Main.mixf(f6);
        Main.mixf(f7);
        Main.mix(c8);
        Main.mix(s9);
        Main.mix(s10);
        Main.mix((z11) ? 1 : 2);
        Main.mix((z12) ? 1 : 2);
        Main.mixo(o13);
        Main.mixo(o14);
        Main.mixo(sb.toString());
        return l4;
    }
    strictfp int m3(byte p0, double p1, long p2, double p3) {
        int i1 = 33;
        float f2 = 942.786f;
        double d3 = Double.MAX_VALUE;
        double d4 = Double.POSITIVE_INFINITY;
        char c5 = (char) 65535;
        char c6 = (char) 127;
        byte b7 = (byte) 127;
        byte b8 = (byte) 1;
        short s9 = (short) 255;
        short s10 = (short) 32767;
        Object o11 = new C0();
        Object o12 = new A0();
        byte[] ab13 = new byte[8];
        Main.mixd(((p2 >= (((i1 & 7) == 0) ? -982L : p2)) ? Math.abs(((Math.ceil(-590.4011084028787)) * (d4))) : p3));
        for (int k14 = 0; k14 < 4; k14++) {
            if (o12 instanceof int[]) throw new FzError(14);
            for (int k15 = 0; k15 < 5; k15++) {
                p1 = -p1;
                p3 = -p3;
            }
        }
        synchronized (Main.lock) {
            Main.mix(((short) (((int) (i1)) * ((short) 0))));
        }
        Main.mixf(f2);
        Main.mixd(p1);
        Main.mix(c5);
        Main.mix(c6);
        Main.mix(p0);
        Main.mix(b7);
        Main.mix(b8);
        Main.mix(s10);
        Main.mixo(o12);
        return (((this.gi & 4) == 0) ? Math.max(i1, ((i1) << (31))) : i1);
    }
    static Object m4(float p0) {
        int i1 = -7;
        int i2 = 128;
        int i3 = 33;
        long l4 = 0x8000000000000000L;
        long l5 = 0x8000000000000000L;
        double d6 = -0.0;
        char c7 = (char) 0;
        byte b8 = (byte) 64;
        short s9 = (short) 0;
        boolean z10 = true;
        boolean z11 = true;
        Object o12 = new C0();
        Object o13 = new A0();
        double[] ad14 = Main.gadouble;
        String[] ao15 = new String[8];
        float[] af16 = new float[8];
        StringBuffer sb = new StringBuffer();
        String str17 = "";
        for (int k18 = 0; k18 < 5; k18++) {
            ad14[k18] = -ad14[k18];
            ad14[7 - k18] = d6 * k18;
            d6 = -d6;
        }
        Main.mix(((Main.sl < l4) ? c7 : c7));
        {
            double x19 = 4294967296.5;
            double x20 = -9.3e18;
            double x21 = 2.2250738585072014E-308;
            double x22 = -249.95683127938003;
            double x23 = -0.0;
            double x24 = 0.0, x25 = x24;
            int k26 = 0;
            while (x24 < x25 && k26 < 3) {
                x19 = x24;
                x20 = x19 + 1;
                x21 = x20 + 1;
                x22 = x21 + 1;
                x23 = x22 + 1;
                x24 = x23;
                x25 = x24 + 1;
                k26++;
            }
            Main.mixd(x19);
            Main.mixd(x20);
            Main.mixd(x21);
            Main.mixd(x22);
            Main.mixd(x23);
            Main.mixd(x24);
            Main.mixd(x25);
        }
        try {
        } catch (IndexOutOfBoundsException e27) {
            Main.mixo(e27.getClass().getName());
        } catch (ClassCastException e28) {
            Main.mixo(e28.getClass().getName());
        } finally {
        }
        Main.mix(i2);
        Main.mix(i3);
        Main.mixf(p0);
        Main.mix(c7);
        Main.mix(b8);
        Main.mix(s9);
        Main.mix((z10) ? 1 : 2);
        Main.mix((z11) ? 1 : 2);
        Main.mixo(sb.toString());
        Main.mixo(str17);
        return null;
    }
    synchronized strictfp Object m5() {
        int i1 = 127;
        int i2 = 155;
        int i3 = 65535;
        long l4 = 0x8000000000000000L;
        long l5 = -94491L;
        float f6 = Float.NaN;
        double d7 = 1.0;
        double d8 = 1.0;
        char c9 = (char) 65535;
        char c10 = 'a';
        byte b11 = (byte) -128;
        boolean z12 = true;
        Object o13 = new A0();
        float[] af14 = new float[8];
        String str15 = "";
        if (((A0) Main.pick(af14.length)).w(Long.MAX_VALUE) >= ((l5) - (l4))) {
            synchronized (Main.class) {
                this.gs = (short) -32768;
            }
            Main.mixd(((A0) new B0()).dv(((((3.5) % (d7))) - (this.gd))));
            if (((l5) >> (Main.sl)) == ((long) (this.gf))) {
            } else {
            }
        } else {
        }
        Main.mix(i1);
        Main.mix(i2);
        Main.mix(i3);
        Main.mix(l4);
        Main.mixd(d8);
        Main.mix(c9);
        Main.mix(c10);
        Main.mixo(o13);
        Main.mixo(str15);
        return new C0();
    }
    private synchronized strictfp static void m6(double p0, char p1, long p2) {
        int i1 = 3;
        int i2 = -244;
        double d3 = 0.1;
        double d4 = -2.5;
        byte b5 = (byte) -128;
        boolean z6 = false;
        Object o7 = new A0();
        Object o8 = null;
        A0[] ao9 = Main.gaA0;
        float[] af10 = Main.gafloat;
        byte[] ab11 = Main.gabyte;
        StringBuffer sb = new StringBuffer();
        String str12 = "";
        {
            int k13 = 0;
            while (k13 < 6) {
                k13++;
                Main.mixd(((-321.10094001493985) - (-110.96830874653074)));
            }
        }
        if (o7 instanceof I0) throw new FzError(54);
        if (((Main.sf) % (((Float.NEGATIVE_INFINITY) / (((float) (d4)))))) != af10[(i2) & 7]) {
            if ((o8 instanceof A0) || ((((((32) / (7))) >>> (Main.si)) | ((((32) / (7))) << (32 - (Main.si)))) < Main.si)) {
                Main.mix(ab11.length);
                if (sb.length() > 200) sb.setLength(0);
                sb.append(((byte) ((((i2) >>> (i1)) | ((i2) << (32 - (i1)))) >> (b5))));
                b5 = b5;
            } else {
                for (int k14 = 0; k14 < 6; k14++) {
                    i2 += i2;
                }
            }
        }
        Main.mix(i1);
        Main.mixd(p0);
        Main.mix(b5);
        Main.mix((z6) ? 1 : 2);
        Main.mixo(o7);
        Main.mixo(o8);
        Main.mixo(sb.toString());
        Main.mixo(str12);
    }
    public static void main(String[] args) {
        Main self = new Main();
        try {
            Main.mix(m0(31, -612.4374212626171));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m0.0 " + ck);
        try {
            Main.mix(m0(-1, Double.NEGATIVE_INFINITY));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m0.1 " + ck);
        try {
            m1(2.5e9f, null, (char) 127, true);
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m1.0 " + ck);
        try {
            m1(-0.0f, null, 'a', true);
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m1.1 " + ck);
        try {
            Main.mix(m2(true));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m2.0 " + ck);
        try {
            Main.mix(m2(true));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m2.1 " + ck);
        try {
            Main.mix(self.m3((byte) 1, -9.3e18, 33702L, -640.287710257149));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m3.0 " + ck);
        try {
            Main.mix(self.m3((byte) 64, 2.2250738585072014E-308, -53591L, 0.0));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m3.1 " + ck);
        try {
            Main.mixo(m4(-28.237f));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m4.0 " + ck);
        try {
            Main.mixo(m4(594.069f));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m4.1 " + ck);
        try {
            Main.mixo(self.m5());
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m5.0 " + ck);
        try {
            Main.mixo(self.m5());
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m5.1 " + ck);
        try {
            m6(497.6430987054007, (char) 0, -14505L);
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m6.0 " + ck);
        try {
            m6(-1.0e300, 'a', 0x5555555555555555L);
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m6.1 " + ck);
        System.out.println("A0 " + A0.ti + " " + A0.tl + " " + Main.si + " " + Main.sl);
        System.out.println("end " + ck);
    }
}
