// Found by the fuzzer: a try whose handlers the compiler removes (their
// blocks are never reached) inside a loop, before a try that stays: the
// ranges left must still be found after the first ones went.
interface I0 {
}
class FzError extends RuntimeException {
}
class A0 implements I0 {
    synchronized long w(long p0) {
        return Main.sl;
    }
}
public class Main {
    static long ck = 17;
    static long sl = 0L;
    static void mix(long v) { ck = ck * 1000003L + v; ck ^= ck >>> 29; }
    static int m6(byte p0, double p1, short p2) {
        int i1 = 129;
        float f6 = 3.4028235e38f;
        Object o12 = null;
        for (int k18 = 0; k18 < 1; k18++) {
            try {
                try {
                    p1 = p1;
                } catch (FzError e21) {
                } catch (NullPointerException e22) {
                }
                Main.mix(((A0) o12).w(((Math.abs(Main.sl)) >> (((long) (f6))))));
            } catch (ClassCastException e23) {
            } finally {
            }
        }
        return i1;
    }
    public static void main(String[] args) {
        try {
            Main.mix(m6((byte) -128, Double.MAX_VALUE, (short) 0));
        } catch (Throwable t) {
            System.out.println("caught " + t.getClass().getName());
        }
        System.out.println("m6.1 " + ck);
    }
}
