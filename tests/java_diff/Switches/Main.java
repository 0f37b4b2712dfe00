// tableswitch and lookupswitch: dense, offset, at both ends of the int
// range, sparse keys spanning the whole range, and small key ranges that
// fit a byte table. Each switch returns its argument combined with the
// case, so a switch that damages the value it switched on shows.
public class Main {
    static final int MIN = Integer.MIN_VALUE;
    static final int MAX = Integer.MAX_VALUE;
    static int[] probes = {MIN, MIN + 1, MIN + 2, MIN + 3, -1000001, -1000000, -65536, -300, -10, -3, -2, -1, 0, 1, 2, 3,
                           4, 5, 6, 7, 8, 9, 10, 11, 17, 100, 101, 200, 253, 254, 255, 256, 1000, 65535, 65536, 1000000,
                           MAX - 3, MAX - 2, MAX - 1, MAX};

    static int dense(int k) {
        switch (k) {
            case 0: return k + 100;
            case 1: return k + 200;
            case 2: return k + 300;
            case 3: return k + 400;
            case 4: return k + 500;
            case 5: return k + 600;
            case 6: return k + 700;
            default: return k - 1;
        }
    }

    static int offset(int k) {
        switch (k) {
            case -3: return 1;
            case -2: return 2;
            case -1: return 3;
            case 0: return 4;
            case 2: return 6;
            case 3: return 7;
            default: return -k;
        }
    }

    static int topEnd(int k) {
        switch (k) {
            case MAX - 2: return 1;
            case MAX - 1: return 2;
            case MAX: return 3;
            default: return k & 7;
        }
    }

    static int bottomEnd(int k) {
        switch (k) {
            case MIN: return 1;
            case MIN + 1: return 2;
            case MIN + 2: return 3;
            default: return k & 7;
        }
    }

    static int extremes(int k) {
        switch (k) {
            case MIN: return 11;
            case -1: return 12;
            case 0: return 13;
            case MAX: return 14;
            default: return k % 5;
        }
    }

    static int sparse(int k) {
        switch (k) {
            case -1000000: return 1;
            case -65536: return 2;
            case -300: return 3;
            case 17: return 4;
            case 1000: return 5;
            case 65535: return 6;
            case 1000000: return 7;
            case MAX - 3: return 8;
            default: return 0;
        }
    }

    // Keys 0..254: a range that fits a byte-indexed table starting at 0.
    static int byteRangeFromZero(int k) {
        int r;
        switch (k) {
            case 0: r = 1; break;
            case 5: r = 2; break;
            case 10: r = 3; break;
            case 100: r = 4; break;
            case 200: r = 5; break;
            case 254: r = 6; break;
            default: r = 0;
        }
        return r * 1000 + (k & 0xff);
    }

    static int byteRangeFromTen(int k) {
        int r;
        switch (k) {
            case 10: r = 1; break;
            case 11: r = 2; break;
            case 101: r = 3; break;
            case 200: r = 4; break;
            case 264: r = 5; break;
            default: r = 0;
        }
        return r * 1000 + (k & 0xff);
    }

    static int justOver(int k) {
        switch (k) {
            case 0: return 1;
            case 9: return 2;
            case 255: return 3;
            case 256: return 4;
            default: return 0;
        }
    }

    static int single(int k) {
        switch (k) {
            case MIN: return 1;
            default: return 0;
        }
    }

    static int fallThrough(int k) {
        int r = 0;
        switch (k) {
            case 1: r += 1;
            case 2: r += 10;
            case 3: r += 100; break;
            case 8: r += 1000;
            default: r += 10000;
        }
        return r;
    }

    static String chars(char c) {
        switch (c) {
            case 'a': return "a";
            case 'z': return "z";
            case '\uffff': return "ffff";
            case 0: return "nul";
            default: return "other";
        }
    }

    public static void main(String[] args) {
        for (int i = 0; i < probes.length; i++) {
            int k = probes[i];
            System.out.println(k + ": dense " + dense(k) + " offset " + offset(k) + " top " + topEnd(k) + " bottom "
                    + bottomEnd(k) + " extremes " + extremes(k) + " sparse " + sparse(k) + " byte0 "
                    + byteRangeFromZero(k) + " byte10 " + byteRangeFromTen(k) + " over " + justOver(k) + " single "
                    + single(k) + " fall " + fallThrough(k) + " char " + chars((char) k));
        }
    }
}
