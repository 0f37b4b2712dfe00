// Array loads and stores of every element type: edge values, the bounds
// at both ends and beyond, null arrays, array store checks, lengths and
// allocation failures, all caught in Java.
public class Main {
    static int[] indexes = {Integer.MIN_VALUE, -1, 0, 1, 2, 3, 4, Integer.MAX_VALUE};

    static int loadZ(boolean[] a, int i) { return a[i] ? 1 : 0; }
    static int loadB(byte[] a, int i) { return a[i]; }
    static int loadC(char[] a, int i) { return a[i]; }
    static int loadS(short[] a, int i) { return a[i]; }
    static int loadI(int[] a, int i) { return a[i]; }
    static long loadJ(long[] a, int i) { return a[i]; }
    static float loadF(float[] a, int i) { return a[i]; }
    static double loadD(double[] a, int i) { return a[i]; }
    static Object loadL(Object[] a, int i) { return a[i]; }

    static void storeZ(boolean[] a, int i, int v) { a[i] = (v & 1) != 0; }
    static void storeB(byte[] a, int i, int v) { a[i] = (byte) v; }
    static void storeC(char[] a, int i, int v) { a[i] = (char) v; }
    static void storeS(short[] a, int i, int v) { a[i] = (short) v; }
    static void storeI(int[] a, int i, int v) { a[i] = v; }
    static void storeJ(long[] a, int i, long v) { a[i] = v; }
    static void storeF(float[] a, int i, float v) { a[i] = v; }
    static void storeD(double[] a, int i, double v) { a[i] = v; }
    static void storeL(Object[] a, int i, Object v) { a[i] = v; }

    // Constant indexes and index arithmetic.
    static int sumConstIndexes(int[] a) { return a[0] + a[1] * 2 + a[3] * 4; }
    static long sumLongs(long[] a) {
        long s = 0;
        for (int i = 0; i < a.length; i++) s += a[i] ^ i;
        return s;
    }
    static int shifted(int[] a, int i) { return a[i + 1] - a[i - 1]; }
    static int incrementInPlace(short[] a, int i) { a[i]++; a[i] += 0x7fff; return a[i]; }
    static int byteSum(byte[] a) {
        int s = 0;
        for (int i = 0; i < a.length; i++) s = s * 31 + a[i];
        return s;
    }
    static int charSum(char[] a) {
        int s = 0;
        for (int i = 0; i < a.length; i++) s = s * 31 + a[i];
        return s;
    }
    static int length(Object[] a) { return a.length; }
    static int lengthInts(int[] a) { return a.length; }

    static String fail(Throwable e) {
        if (e instanceof ArrayIndexOutOfBoundsException) return "ArrayIndexOutOfBounds";
        if (e instanceof NullPointerException) return "NullPointer";
        if (e instanceof ArrayStoreException) return "ArrayStore";
        if (e instanceof NegativeArraySizeException) return "NegativeArraySize";
        return e.getClass().getName();
    }

    static String access(int type, Object array, int i, int v) {
        try {
            switch (type) {
                case 0: storeZ((boolean[]) array, i, v); return "Z " + loadZ((boolean[]) array, i);
                case 1: storeB((byte[]) array, i, v); return "B " + loadB((byte[]) array, i);
                case 2: storeC((char[]) array, i, v); return "C " + loadC((char[]) array, i);
                case 3: storeS((short[]) array, i, v); return "S " + loadS((short[]) array, i);
                case 4: storeI((int[]) array, i, v); return "I " + loadI((int[]) array, i);
                case 5: storeJ((long[]) array, i, (long) v << 33 | (v & 0xffffffffL)); return "J " + loadJ((long[]) array, i);
                case 6: storeF((float[]) array, i, (short) v); return "F " + loadF((float[]) array, i);
                case 7: storeD((double[]) array, i, v * 0.5); return "D " + loadD((double[]) array, i);
                default: storeL((Object[]) array, i, String.valueOf(v)); return "L " + loadL((Object[]) array, i);
            }
        } catch (RuntimeException e) {
            return fail(e);
        }
    }

    static String loadOnly(int type, Object array, int i) {
        try {
            switch (type) {
                case 0: return "Z " + loadZ((boolean[]) array, i);
                case 1: return "B " + loadB((byte[]) array, i);
                case 2: return "C " + loadC((char[]) array, i);
                case 3: return "S " + loadS((short[]) array, i);
                case 4: return "I " + loadI((int[]) array, i);
                case 5: return "J " + loadJ((long[]) array, i);
                case 6: return "F " + loadF((float[]) array, i);
                case 7: return "D " + loadD((double[]) array, i);
                default: return "L " + loadL((Object[]) array, i);
            }
        } catch (RuntimeException e) {
            return fail(e);
        }
    }

    static Object make(int type, int n) {
        switch (type) {
            case 0: return new boolean[n];
            case 1: return new byte[n];
            case 2: return new char[n];
            case 3: return new short[n];
            case 4: return new int[n];
            case 5: return new long[n];
            case 6: return new float[n];
            case 7: return new double[n];
            default: return new Object[n];
        }
    }

    static String storeCheck(Object[] a, Object v) {
        try {
            storeL(a, 0, v);
            return loadL(a, 0) == v ? "stored" : "stored, but read back differs";
        } catch (RuntimeException e) {
            return fail(e);
        }
    }

    static String allocate(int n) {
        try {
            return "int[" + lengthInts(new int[n]) + "]";
        } catch (RuntimeException e) {
            return fail(e);
        }
    }

    public static void main(String[] args) {
        int[] values = {0, 1, -1, 127, 128, 255, 256, 0x7fff, 0x8000, 0xffff, 0x10000, Integer.MAX_VALUE, Integer.MIN_VALUE};
        for (int type = 0; type < 9; type++) {
            Object array = make(type, 4);
            for (int k = 0; k < indexes.length; k++) {
                int v = values[(k * 5 + type) % values.length];
                System.out.println("type " + type + " index " + indexes[k] + " value " + v + ": "
                        + access(type, array, indexes[k], v));
            }
            System.out.println("type " + type + " fresh: " + loadOnly(type, make(type, 1), 0));
            System.out.println("type " + type + " null: " + loadOnly(type, null, 0) + " / " + access(type, null, 0, 1));
            System.out.println("type " + type + " empty: " + loadOnly(type, make(type, 0), 0));
        }
        int[] ints = {5, 6, 7, 8, 9};
        System.out.println("const indexes " + sumConstIndexes(ints) + " shifted " + shifted(ints, 1) + " "
                + shifted(ints, 3));
        try {
            System.out.println("shifted 4: " + shifted(ints, 4));
        } catch (ArrayIndexOutOfBoundsException e) {
            System.out.println("shifted 4: ArrayIndexOutOfBounds");
        }
        long[] longs = {Long.MIN_VALUE, -1, 0, 1, Long.MAX_VALUE, 0x100000000L};
        System.out.println("longs " + sumLongs(longs));
        short[] shorts = {0x7fff, -1, Short.MIN_VALUE};
        for (int i = 0; i < shorts.length; i++)
            System.out.println("short inc " + i + ": " + incrementInPlace(shorts, i));
        byte[] bytes = {-128, -1, 0, 1, 127};
        char[] chars = {0, 'a', 0x7fff, 0x8000, 0xffff};
        System.out.println("byte sum " + byteSum(bytes) + " char sum " + charSum(chars));
        Object[] strings = new String[2];
        System.out.println("store String into String[]: " + storeCheck(strings, "x"));
        System.out.println("store Integer into String[]: " + storeCheck(strings, new Integer(3)));
        System.out.println("store null into String[]: " + storeCheck(strings, null));
        Object[] objects = new Object[1];
        System.out.println("store Integer into Object[]: " + storeCheck(objects, new Integer(4)));
        Object[] numbers = new Number[1];
        System.out.println("store Integer into Number[]: " + storeCheck(numbers, new Integer(5)));
        System.out.println("store Object into Number[]: " + storeCheck(numbers, new Object()));
        Object[] nested = new int[2][];
        System.out.println("store int[] into int[][]: " + storeCheck(nested, new int[1]));
        System.out.println("store long[] into int[][]: " + storeCheck(nested, new long[1]));
        System.out.println("lengths " + length(strings) + " " + length(new Object[0]) + " " + length(nested));
        int[] sizes = {0, 1, 1000, -1, Integer.MIN_VALUE};
        for (int i = 0; i < sizes.length; i++)
            System.out.println("allocate " + sizes[i] + ": " + allocate(sizes[i]));
        int[][] grid = new int[3][4];
        grid[2][3] = 9;
        System.out.println("grid " + grid.length + " " + grid[2].length + " " + grid[2][3] + " " + grid[0][0]);
    }
}
