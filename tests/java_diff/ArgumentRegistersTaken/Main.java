// Found by the fuzzer: instance methods whose receiver and arguments arrive
// in registers, where a register taken for a call, a reload or a result
// kept answering for its local: a fresh object's type test followed by
// calls through it (a virtual call with a long argument, an interface
// call), a strict float field returned twice, and a float compare kept as
// a call argument, made by a routine that leaves it in EAX.
interface I0 {
}
class A0 implements I0 {
    long w(long p0) {
        return p0;
    }
}
class B0 extends A0 {
}
class C0 extends B0 {
}
interface J1 {
    int iv(int x);
}
class E1 implements J1 {
    public int iv(int p0) {
        return p0;
    }
}
class F1 extends E1 {
}
class G1 extends F1 {
    public int iv(int p0) {
        int i1 = 127;
        Object o9 = new G1();
        if (o9 instanceof F1) { Main.mixo((F1) o9); }
        return ((!(Main.sd != Main.sd)) ? i1 : (((((i1) + (p0))) >>> (Integer.MIN_VALUE)) | ((((i1) + (p0))) << (32 - (Integer.MIN_VALUE)))));
    }
}
public class Main {
    static long ck = 17;
    int gi = 1;
    static double sd = -727.6936761131019;
    static byte sb = (byte) 0;
    float gf = 327.726f;
    static long sl = 0L;
    static float sf = 3.4028235e38f;
    double gd = -437.22133670259143;
    char gc = (char) 32768;
    short gs = (short) -1;
    static void mix(long v) { System.out.println("mix " + v); ck = ck * 1000003L + v; ck ^= ck >>> 29; }
    static void mixo(Object o) {
    }
    static Object pick(int k) {
        switch (k & 7) {
            default: return null;
        }
    }
    Object m0(byte p0, int p1) {
        long l2 = 0x8000000000000000L;
        short s7 = (short) 32767;
        boolean z8 = true;
        Object o9 = new C0();
        z8 = o9 instanceof I0;
        if (z8) {
            if (l2 <= ((A0) o9).w(((0L) >>> (5)))) {
            }
        }
        Main.mix(s7);
        return Main.pick(p1);
    }
    private synchronized boolean m1(short p0) {
        Object o9 = new G1();
        return ((byte) (((J1) o9).iv(this.gi) + (Main.sb))) >= (byte) 1;
    }
    static void mixf(float v) { mix(Float.floatToIntBits(v)); }
    strictfp float m2(char p0, byte p1) {
        return this.gf;
    }
    synchronized static double m3(short p0, boolean p1, char p2, short p3) {
        Main.mix(p0);
        Main.mix(p1 ? 1 : 2);
        Main.mix(p2 + p3);
        return -(Double.POSITIVE_INFINITY);
    }
    int m4(Object p0, int p1) {
        double d5 = 513.9778574585887;
        d5 = ((((this.gd) - (m3((short) -32768, Main.sf < 16777217.0f, this.gc, this.gs)))) / (-(((d5) / (((d5) - (d5)))))));
        return ((int) (Main.sl)) + (int) d5;
    }
    public static void main(String[] args) {
        Main self = new Main();
        try {
            Main.mixo(self.m0((byte) 0, 32));
        } catch (Throwable t) {
        }
        System.out.println("m0.0 " + ck);
        try {
            Main.mix(self.m1((short) 255) ? 1 : 0);
        } catch (Throwable t) {
        }
        System.out.println("m1.1 " + ck);
        Main.mixf(self.m2((char) 255, (byte) 1));
        try {
            Main.mixf(self.m2((char) 32768, (byte) -128));
        } catch (Throwable t) {
        }
        System.out.println("m2.1 " + ck);
        try {
            Main.mix(self.m4(new B0(), -7));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m4.0 " + ck);
    }
}
