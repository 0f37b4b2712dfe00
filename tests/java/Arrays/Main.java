// Arrays of every element kind: defaults, stores and loads with narrowing,
// length, clone, System.arraycopy (overlapping either way, type and index
// errors) and multianewarray, also with only some dimensions given.
public class Main {
    static void p(String s) {
        System.out.println(s);
    }

    static String copy(Object src, int sp, Object dst, int dp, int n) {
        try {
            System.arraycopy(src, sp, dst, dp, n);
            return "ok";
        } catch (ArrayIndexOutOfBoundsException e) {
            return "AIOOBE";
        } catch (ArrayStoreException e) {
            return "ASE";
        } catch (NullPointerException e) {
            return "NPE";
        } catch (IndexOutOfBoundsException e) {
            return "IOOBE";
        }
    }

    public static void main(String[] args) {
        boolean[] z = new boolean[3];
        byte[] b = new byte[3];
        char[] c = new char[3];
        short[] s = new short[3];
        int[] i = new int[3];
        long[] l = new long[3];
        float[] f = new float[3];
        double[] d = new double[3];
        Object[] o = new Object[3];
        p("defaults " + z[0] + " " + b[0] + " " + (int) c[0] + " " + s[0] + " " + i[0] + " " + l[0] + " " + f[0]
                + " " + d[0] + " " + o[0]);
        z[1] = true;
        b[1] = (byte) 200;
        c[1] = (char) -1;
        s[1] = (short) 40000;
        i[1] = -5;
        l[1] = 1L << 40;
        f[1] = 0.5f;
        d[1] = -2.25;
        o[1] = "str";
        b[2] = (byte) (b[1] + 100);
        c[2] = (char) (c[1] + 2);
        s[2] = (short) (s[1] * 3);
        p("stored " + z[1] + " " + b[1] + " " + b[2] + " " + (int) c[1] + " " + (int) c[2] + " " + s[1] + " " + s[2]
                + " " + i[1] + " " + l[1] + " " + f[1] + " " + d[1] + " " + o[1]);
        p("lengths " + z.length + " " + new int[0].length + " " + new long[1000].length + " " + args.length);
        int[] ic = (int[]) i.clone();
        ic[0] = 9;
        long[] lc = (long[]) l.clone();
        Object[] oc = (Object[]) o.clone();
        String[] strs = {"a", "b"};
        String[] strsClone = (String[]) strs.clone();
        p("clones " + i[0] + " " + ic[0] + " " + ic[1] + " " + lc[1] + " " + (oc[1] == o[1]) + " " + (oc != o)
                + " " + strsClone[1] + " " + strsClone.getClass().getName() + " " + ic.getClass().getName());
        p("class names " + z.getClass().getName() + " " + d.getClass().getName() + " " + new int[1][1].getClass().getName()
                + " " + new String[0][0].getClass().getName());

        int[] seq = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        System.arraycopy(seq, 0, seq, 2, 6);
        p("overlap up " + java.util.Arrays.toString(seq));
        int[] seq2 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
        System.arraycopy(seq2, 3, seq2, 1, 7);
        p("overlap down " + java.util.Arrays.toString(seq2));
        Object[] objs = {"a", "b", "c", "d"};
        System.arraycopy(objs, 0, objs, 1, 3);
        p("overlap objects " + java.util.Arrays.toString(objs));
        String[] dst = new String[3];
        Object[] mixed = {"x", "y", new Integer(1), "z"};
        String r1 = copy(mixed, 0, dst, 0, 3);
        p("partial store " + r1 + " " + dst[0] + " " + dst[1] + " " + dst[2]);
        p("errors " + copy(seq, 0, new long[10], 0, 1) + " " + copy(seq, -1, seq, 0, 1) + " " + copy(seq, 0, seq, 8, 3)
                + " " + copy(seq, 5, seq, 0, 6) + " " + copy(seq, 0, seq, 0, -1) + " " + copy(null, 0, seq, 0, 1)
                + " " + copy(seq, 0, null, 0, 1) + " " + copy("notarray", 0, seq, 0, 1) + " " + copy(seq, 10, seq, 0, 0)
                + " " + copy(seq, 11, seq, 0, 0) + " " + copy(new Integer[] {new Integer(1)}, 0, new Number[1], 0, 1)
                + " " + copy(new Number[1], 0, new Integer[1], 0, 1) + " " + copy(new int[1][], 0, new Object[1], 0, 1));
        Object[] covariant = new String[2];
        try {
            covariant[0] = "fine";
            covariant[1] = new Object();
            p("no ArrayStoreException");
        } catch (ArrayStoreException e) {
            p("aastore ArrayStoreException " + covariant[0] + " " + covariant[1]);
        }
        try {
            i[3] = 1;
        } catch (ArrayIndexOutOfBoundsException e) {
            p("iastore AIOOBE");
        }
        try {
            p("" + l[-1]);
        } catch (ArrayIndexOutOfBoundsException e) {
            p("laload AIOOBE");
        }
        try {
            int[] neg = new int[i[1]];
            p("made " + neg.length);
        } catch (NegativeArraySizeException e) {
            p("NegativeArraySizeException");
        }
        try {
            int[][] neg = new int[2][i[1]];
            p("made " + neg.length);
        } catch (NegativeArraySizeException e) {
            p("multi NegativeArraySizeException");
        }
        int[] nul = null;
        try {
            p("" + nul.length);
        } catch (NullPointerException e) {
            p("arraylength NPE");
        }

        int[][][] cube = new int[2][3][4];
        cube[1][2][3] = 7;
        p("cube " + cube.length + " " + cube[0].length + " " + cube[1][2].length + " " + cube[1][2][3] + " "
                + (cube[0][1] != cube[1][1]));
        long[][][] partial = new long[3][2][];
        p("partial " + partial[2].length + " " + (partial[2][1] == null));
        partial[2][1] = new long[] {5L, 6L};
        p("filled " + partial[2][1][1]);
        String[][] names = new String[2][];
        names[0] = new String[] {"p", "q"};
        names[1] = new String[0];
        p("ragged " + names[0][1] + " " + names[1].length);
        Object[][] om = new Object[1][1];
        om[0][0] = om;
        p("self " + (om[0][0] == om) + " " + (om[0] instanceof Object[]) + " " + (om instanceof Object[][]));
        double[][] dm = new double[2][0];
        char[][][][] c4 = new char[1][2][3][4];
        c4[0][1][2][3] = 'q';
        p("dims " + dm[1].length + " " + c4[0][1][2][3] + " " + c4[0][1][2].length);
        int total = 0;
        int[][] tri = new int[50][];
        for (int r = 0; r < tri.length; r++) {
            tri[r] = new int[r + 1];
            tri[r][0] = 1;
            tri[r][r] = 1;
            for (int k = 1; k < r; k++) {
                tri[r][k] = tri[r - 1][k - 1] + tri[r - 1][k];
            }
        }
        for (int k = 0; k < tri[20].length; k++) {
            total += tri[20][k];
        }
        p("pascal " + total + " " + tri[30][15] + " " + tri[49][24]);
    }
}
