// Element stores whose value is also part of the address: the index stored
// at its own position (the permutation set-up loop), an array stored into
// itself, and the same shapes for every element width and with the value
// one step away from the index.
public class Main {
    static void identity(int[] a, int n) { for (int i = 0; i < n; i++) a[i] = i; }
    static void identityDown(int[] a) { for (int i = a.length - 1; i >= 0; i--) a[i] = i; }
    static void bytes(byte[] a) { for (int i = 0; i < a.length; i++) a[i] = (byte) i; }
    static void chars(char[] a) { for (int i = 0; i < a.length; i++) a[i] = (char) i; }
    static void shorts(short[] a) { for (int i = 0; i < a.length; i++) a[i] = (short) i; }
    static void longs(long[] a) { for (int i = 0; i < a.length; i++) a[i] = i; }
    static void doubles(double[] a) { for (int i = 0; i < a.length; i++) a[i] = i; }
    static void nextIndex(int[] a) { for (int i = 0; i + 1 < a.length; i++) a[i] = i + 1; }
    static void self(Object[] a, int i) { a[i] = a; }
    static int once(int[] a, int i) { a[i] = i; return a[i]; }

    static long sum(int[] a) { long s = 0; for (int i = 0; i < a.length; i++) s = s * 31 + a[i]; return s; }

    public static void main(String[] args) {
        int[] a = new int[300];
        identity(a, a.length);
        System.out.println("identity " + sum(a));
        a = new int[17];
        identityDown(a);
        System.out.println("down " + sum(a));
        byte[] b = new byte[300];
        bytes(b);
        System.out.println("bytes " + b[0] + " " + b[127] + " " + b[128] + " " + b[255] + " " + b[299]);
        char[] c = new char[70000];
        chars(c);
        System.out.println("chars " + (int) c[65535] + " " + (int) c[65536] + " " + (int) c[69999]);
        short[] s = new short[70000];
        shorts(s);
        System.out.println("shorts " + s[32767] + " " + s[32768] + " " + s[65536]);
        long[] l = new long[5];
        longs(l);
        System.out.println("longs " + l[0] + " " + l[4]);
        double[] d = new double[5];
        doubles(d);
        System.out.println("doubles " + d[1] + " " + d[4]);
        a = new int[6];
        nextIndex(a);
        System.out.println("next " + sum(a));
        Object[] o = new Object[3];
        self(o, 1);
        System.out.println("self " + (o[1] == o) + " " + (o[0] == null));
        try {
            identity(new int[3], 4);
            System.out.println("no exception");
        } catch (ArrayIndexOutOfBoundsException e) {
            System.out.println("bounds");
        }
        try {
            once(null, 0);
        } catch (NullPointerException e) {
            System.out.println("null");
        }
        System.out.println("once " + once(new int[8], 7));
    }
}
