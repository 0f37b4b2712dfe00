// Every long operator on edge inputs, the compares among them. Each
// operator is its own small method; main only drives.
public class Main {
    static final long MIN = Long.MIN_VALUE;
    static final long MAX = Long.MAX_VALUE;
    static long[] values = {MIN, MIN + 1, -0x100000000L, -0xffffffffL, -0x80000000L, -7, -2, -1, 0, 1, 2, 3, 7,
                            0x7fffffffL, 0x80000000L, 0xffffffffL, 0x100000000L, 0x123456789abcdefL, MAX - 1, MAX};
    static int[] counts = {0, 1, 31, 32, 33, 63, 64, 65, -1, -32, -63, Integer.MIN_VALUE};
    static String[] names = {"add", "sub", "mul", "div", "rem", "and", "or", "xor", "cmp"};

    static long add(long a, long b) { return a + b; }
    static long sub(long a, long b) { return a - b; }
    static long mul(long a, long b) { return a * b; }
    static long div(long a, long b) { return a / b; }
    static long rem(long a, long b) { return a % b; }
    static long and(long a, long b) { return a & b; }
    static long or(long a, long b) { return a | b; }
    static long xor(long a, long b) { return a ^ b; }
    static int cmp(long a, long b) { return a < b ? -1 : a > b ? 1 : 0; }
    static long neg(long a) { return -a; }
    static long not(long a) { return ~a; }
    static long shl(long a, int n) { return a << n; }
    static long shr(long a, int n) { return a >> n; }
    static long ushr(long a, int n) { return a >>> n; }

    static long shlConst(long a) { return (a << 0) ^ (a << 1) ^ (a << 31) ^ (a << 32) ^ (a << 33) ^ (a << 63); }
    static long shrConst(long a) { return (a >> 1) ^ (a >> 31) ^ (a >> 32) ^ (a >> 33) ^ (a >> 63); }
    static long ushrConst(long a) { return (a >>> 1) ^ (a >>> 31) ^ (a >>> 32) ^ (a >>> 33) ^ (a >>> 63); }
    static long shiftMaskedConst(long a) { return (a << 64) + (a >> 65) + (a >>> 127); }
    static long mulConst(long a) { return a * 10 + a * -1 + a * 8 + a * 0x100000000L + a * 0xffffffffL; }
    static long addConst(long a) { return (a + 0x80000000L) ^ (a - 1) ^ (a + 0x100000001L); }
    static long andConst(long a) { return (a & 0xffffffff00000000L) | (a & 0xff) | (a ^ 0x8000000080000000L); }

    static long divBy1(long a) { return a / 1; }
    static long divByM1(long a) { return a / -1; }
    static long divBy2(long a) { return a / 2; }
    static long divByM2(long a) { return a / -2; }
    static long divBy2p32(long a) { return a / 0x100000000L; }
    static long divByM2p32(long a) { return a / -0x100000000L; }
    static long divBy2p62(long a) { return a / 0x4000000000000000L; }
    static long divByMin(long a) { return a / MIN; }
    static long divBy10(long a) { return a / 10; }
    static long divBy0xffffffff(long a) { return a / 0xffffffffL; }
    static long divBy0x80000000(long a) { return a / 0x80000000L; }
    static long remBy2(long a) { return a % 2; }
    static long remByM2(long a) { return a % -2; }
    static long remBy2p32(long a) { return a % 0x100000000L; }
    static long remByMin(long a) { return a % MIN; }
    static long remBy10(long a) { return a % 10; }
    static long remBy0xffffffff(long a) { return a % 0xffffffffL; }

    static long binary(int op, long a, long b) {
        switch (op) {
            case 0: return add(a, b);
            case 1: return sub(a, b);
            case 2: return mul(a, b);
            case 3: return div(a, b);
            case 4: return rem(a, b);
            case 5: return and(a, b);
            case 6: return or(a, b);
            case 7: return xor(a, b);
            default: return cmp(a, b);
        }
    }

    static String binaryText(int op, long a, long b) {
        try {
            return String.valueOf(binary(op, a, b));
        } catch (ArithmeticException e) {
            return "ArithmeticException";
        }
    }

    static void binaries() {
        for (int op = 0; op < names.length; op++)
            for (int i = 0; i < values.length; i++)
                for (int j = 0; j < values.length; j++)
                    System.out.println(names[op] + " " + values[i] + " " + values[j] + " = "
                            + binaryText(op, values[i], values[j]));
    }

    static void shifts() {
        for (int i = 0; i < values.length; i++)
            for (int j = 0; j < counts.length; j++) {
                long a = values[i];
                int n = counts[j];
                System.out.println("shift " + a + " by " + n + ": << " + shl(a, n) + " >> " + shr(a, n)
                        + " >>> " + ushr(a, n));
            }
    }

    static void unariesAndConstants() {
        for (int i = 0; i < values.length; i++) {
            long a = values[i];
            System.out.println("unary " + a + ": neg " + neg(a) + " not " + not(a) + " shl " + shlConst(a)
                    + " shr " + shrConst(a) + " ushr " + ushrConst(a) + " masked " + shiftMaskedConst(a));
            System.out.println("const " + a + ": mul " + mulConst(a) + " add " + addConst(a) + " and " + andConst(a));
            System.out.println("divconst " + a + ": /1 " + divBy1(a) + " /-1 " + divByM1(a) + " /2 " + divBy2(a)
                    + " /-2 " + divByM2(a) + " /2^32 " + divBy2p32(a) + " /-2^32 " + divByM2p32(a)
                    + " /2^62 " + divBy2p62(a) + " /MIN " + divByMin(a) + " /10 " + divBy10(a)
                    + " /0xffffffff " + divBy0xffffffff(a) + " /0x80000000 " + divBy0x80000000(a));
            System.out.println("remconst " + a + ": %2 " + remBy2(a) + " %-2 " + remByM2(a) + " %2^32 " + remBy2p32(a)
                    + " %MIN " + remByMin(a) + " %10 " + remBy10(a) + " %0xffffffff " + remBy0xffffffff(a));
        }
    }

    public static void main(String[] args) {
        unariesAndConstants();
        shifts();
        binaries();
    }
}
