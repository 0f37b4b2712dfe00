// Both switch instructions: a dense table (tableswitch) probed inside,
// at and beyond its ends, and a sparse one (lookupswitch) with negative and
// extreme keys, plus fall-through and nested loops with labelled breaks.
public class Main {
    static String dense(int k) {
        switch (k) {
            case -2: return "m2";
            case -1: return "m1";
            case 0: return "zero";
            case 1: return "one";
            case 2:
            case 3: return "two-three";
            case 5: return "five";
            case 6: return "six";
            default: return "dense-default";
        }
    }

    static String sparse(int k) {
        switch (k) {
            case Integer.MIN_VALUE: return "min";
            case -1000000: return "minus-million";
            case -1: return "minus-one";
            case 0: return "zero";
            case 17: return "seventeen";
            case 1000: return "thousand";
            case 65536: return "2^16";
            case Integer.MAX_VALUE: return "max";
            default: return "sparse-default";
        }
    }

    static int fallThrough(int k) {
        int r = 0;
        switch (k) {
            case 1: r += 1;
            case 2: r += 10;
            case 3: r += 100; break;
            case 4: r += 1000;
            default: r += 10000;
        }
        return r;
    }

    static String charSwitch(char c) {
        switch (c) {
            case 'a': return "A";
            case 'z': return "Z";
            case '\uffff': return "FFFF";
            default: return "?";
        }
    }

    static String edgeTable(int k) {
        // A table whose range touches MAX_VALUE: index arithmetic must not overflow.
        switch (k) {
            case Integer.MAX_VALUE - 2: return "max-2";
            case Integer.MAX_VALUE - 1: return "max-1";
            case Integer.MAX_VALUE: return "max";
            default: return "edge-default";
        }
    }

    static String lowTable(int k) {
        switch (k) {
            case Integer.MIN_VALUE: return "min";
            case Integer.MIN_VALUE + 1: return "min+1";
            case Integer.MIN_VALUE + 2: return "min+2";
            default: return "low-default";
        }
    }

    public static void main(String[] args) {
        int[] keys = {Integer.MIN_VALUE, -1000000, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 17, 1000, 65536,
                      65535, Integer.MAX_VALUE - 2, Integer.MAX_VALUE - 1, Integer.MAX_VALUE, Integer.MIN_VALUE + 1,
                      Integer.MIN_VALUE + 2, Integer.MIN_VALUE + 3};
        for (int i = 0; i < keys.length; i++) {
            int k = keys[i];
            System.out.println(k + " " + dense(k) + " " + sparse(k) + " " + fallThrough(k) + " " + edgeTable(k)
                    + " " + lowTable(k));
        }
        char[] cs = {'a', 'b', 'z', '\uffff', '\0'};
        for (int i = 0; i < cs.length; i++) {
            System.out.println((int) cs[i] + " " + charSwitch(cs[i]));
        }
        long[] ls = {0L, 1L, 0x100000000L, -1L};
        for (int i = 0; i < ls.length; i++) {
            // A switch on the low word only of a long, cast first.
            System.out.println(ls[i] + " " + dense((int) ls[i]));
        }
        int found = -1;
        outer:
        for (int i = 0; i < 10; i++) {
            for (int j = 0; j < 10; j++) {
                switch ((i * 10 + j) % 7) {
                    case 6:
                        if (i * j > 20) {
                            found = i * 100 + j;
                            break outer;
                        }
                        continue;
                    default:
                        break;
                }
            }
        }
        System.out.println("labelled break at " + found);
        int count = 0;
        int n = 0;
        do {
            switch (n & 3) {
                case 0: count += 1; break;
                case 1: count += 2; break;
                case 2: count += 3; break;
                default: count += 4;
            }
            n++;
        } while (n < 100);
        System.out.println("do-while switch " + count);
    }
}
