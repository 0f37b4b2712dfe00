// Found by the fuzzer: int divisions in instance methods whose receiver
// arrives in EAX (with a long argument in EDX:ECX, or float arguments on the
// stack); the division takes EAX and EDX, and the receiver's register must
// stop answering for "this".
interface I0 {
}
class A0 implements I0 {
    byte fb = (byte) 64;
    long w(long p0) {
        long l5 = 0x5555555555555555L;
        return l5;
    }
}
class B0 extends A0 {
    long w(long p0) {
        int i1 = -7;
        Object o10 = new C0();
        Main.mix(((byte) (((i1) >> (31)) / (this.fb))));
        if (o10 instanceof C0) Main.mix(5); else Main.mixo((D0) o10);
        return Main.sl;
    }
}
class C0 extends B0 {
}
class D0 extends A0 {
}
public class Main {
    static long ck = 17;
    static Object so = new B0();
    static long sl = 0L;
    static float[] gafloat = new float[8];
    char gc = 'Z';
    static void mix(long v) { ck = ck * 1000003L + v; ck ^= ck >>> 29; }
    static void mixf(float v) { mix(Float.floatToIntBits(v)); }
    static void mixo(Object o) {
    }
    synchronized float m0(byte p0, short p1) {
        Object o13 = Main.so;
        float[] af15 = Main.gafloat;
        Main.mix(((A0) o13).w(23272L));
        return af15[5];
    }
    private float m1(float p0, boolean p1, short p2, float p3) {
        int i1 = -30;
        Object o14 = new C0();
        StringBuffer sb = new StringBuffer();
        Main.mix(((char) (i1 / (this.gc))));
        Main.mixo(o14);
        Main.mixo(sb.toString());
        return p0;
    }
    public static void main(String[] args) {
        Main self = new Main();
        try {
            Main.mixf(self.m1(Float.POSITIVE_INFINITY, false, (short) -32768, Float.POSITIVE_INFINITY));
        } catch (Throwable t) {
        }
        System.out.println("m1.0 " + ck);
        try {
            Main.mixf(self.m0((byte) 127, (short) -1));
        } catch (Throwable t) {
        }
        System.out.println("m0.0 " + ck);
    }
}
