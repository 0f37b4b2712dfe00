// Field access of every type, instance and static, with edge values, null
// receivers caught in Java, and fields far from the start of the object.
public class Main {
    static boolean sz;
    static byte sb;
    static char sc;
    static short ss;
    static int si;
    static long sj;
    static float sf;
    static double sd;
    static Object sl;
    static volatile long svj;
    static volatile double svd;

    static class Holder {
        boolean z;
        byte b;
        char c;
        short s;
        int i;
        long j;
        float f;
        double d;
        Object l;
        volatile long vj;
        volatile int vi;
    }

    static void putAll(Holder h, int seed) {
        h.z = (seed & 1) != 0;
        h.b = (byte) seed;
        h.c = (char) seed;
        h.s = (short) seed;
        h.i = seed;
        h.j = (long) seed * 0x100000001L;
        h.f = (short) seed;
        h.d = seed * 0.5;
        h.l = seed < 0 ? null : "s" + seed;
        h.vj = -(long) seed << 20;
        h.vi = ~seed;
    }

    static String getAll(Holder h) {
        return h.z + " " + h.b + " " + (int) h.c + " " + h.s + " " + h.i + " " + h.j + " " + h.f + " " + h.d + " " + h.l
                + " " + h.vj + " " + h.vi;
    }

    static void putStatics(int seed) {
        sz = (seed & 2) != 0;
        sb = (byte) (seed >> 1);
        sc = (char) (seed >> 1);
        ss = (short) (seed >> 1);
        si = seed >> 1;
        sj = ((long) seed << 32) | (seed & 0xffffffffL);
        sf = -(short) seed;
        sd = seed * 0.25;
        sl = seed == 0 ? null : new Integer(seed);
        svj = sj ^ -1;
        svd = -sd;
    }

    static String getStatics() {
        return sz + " " + sb + " " + (int) sc + " " + ss + " " + si + " " + sj + " " + sf + " " + sd + " " + sl + " "
                + svj + " " + svd;
    }

    // Read-modify-write through the same field: increments, compound ops.
    static void bump(Holder h) {
        h.b++;
        h.c += 0x7fff;
        h.s -= 1;
        h.i *= 3;
        h.j += 0x80000000L;
        h.z = !h.z;
        si += h.i;
        sj -= h.j;
    }

    static String readNull(Holder h, int which) {
        try {
            switch (which) {
                case 0: return "z " + h.z;
                case 1: return "b " + h.b;
                case 2: return "c " + (int) h.c;
                case 3: return "s " + h.s;
                case 4: return "i " + h.i;
                case 5: return "j " + h.j;
                case 6: return "f " + h.f;
                case 7: return "d " + h.d;
                case 8: return "l " + h.l;
                default: return "vj " + h.vj;
            }
        } catch (NullPointerException e) {
            return "NullPointerException";
        }
    }

    static String writeNull(Holder h, int which) {
        try {
            switch (which) {
                case 0: h.z = true; break;
                case 1: h.b = 1; break;
                case 2: h.c = 1; break;
                case 3: h.s = 1; break;
                case 4: h.i = 1; break;
                case 5: h.j = 1; break;
                case 6: h.f = 1; break;
                case 7: h.d = 1; break;
                case 8: h.l = "x"; break;
                default: h.vj = 1;
            }
            return "stored";
        } catch (NullPointerException e) {
            return "NullPointerException";
        }
    }

    static int readFar(Far f) { return f.f0 + f.f1099 + f.f1500; }
    static void writeFar(Far f, int v) { f.f1099 = v; f.f1500 = v + 1; f.f0 = v + 2; }
    static long readFarLong(Far f) { return f.last; }
    static void writeFarLong(Far f, long v) { f.last = v; }

    static String farNull(int which) {
        Far f = null;
        try {
            switch (which) {
                case 0: return "read " + readFar(f);
                case 1: writeFar(f, 5); return "written";
                case 2: return "read long " + readFarLong(f);
                default: writeFarLong(f, 5); return "written long";
            }
        } catch (NullPointerException e) {
            return "NullPointerException";
        }
    }

    public static void main(String[] args) {
        int[] seeds = {0, 1, -1, 127, 128, 255, 0x7fff, 0x8000, 0xffff, 0x10000, Integer.MAX_VALUE, Integer.MIN_VALUE};
        Holder h = new Holder();
        System.out.println("defaults: " + getAll(h));
        for (int i = 0; i < seeds.length; i++) {
            putAll(h, seeds[i]);
            System.out.println("instance " + seeds[i] + ": " + getAll(h));
            bump(h);
            System.out.println("bumped " + seeds[i] + ": " + getAll(h));
            putStatics(seeds[i]);
            System.out.println("static " + seeds[i] + ": " + getStatics());
        }
        for (int w = 0; w < 10; w++)
            System.out.println("null " + w + ": read " + readNull(null, w) + ", write " + writeNull(null, w));
        Far f = new Far();
        writeFar(f, 77);
        writeFarLong(f, 0x123456789abcdefL);
        System.out.println("far: " + readFar(f) + " " + readFarLong(f));
        for (int w = 0; w < 4; w++)
            System.out.println("far null " + w + ": " + farNull(w));
    }
}
