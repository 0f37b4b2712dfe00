// Every int operator on edge inputs. Each operator is its own small method
// so that it compiles (or falls back) on its own; main only drives.
public class Main {
    static final int MIN = Integer.MIN_VALUE;
    static final int MAX = Integer.MAX_VALUE;
    static int[] values = {MIN, MIN + 1, -65536, -7, -2, -1, 0, 1, 2, 3, 7, 255, 65536, 0x55aa55aa, MAX - 1, MAX};
    static int[] counts = {0, 1, 15, 31, 32, 33, 63, 64, -1, -31, -32, MIN, MAX};
    static String[] names = {"add", "sub", "mul", "div", "rem", "and", "or", "xor"};

    static int add(int a, int b) { return a + b; }
    static int sub(int a, int b) { return a - b; }
    static int mul(int a, int b) { return a * b; }
    static int div(int a, int b) { return a / b; }
    static int rem(int a, int b) { return a % b; }
    static int and(int a, int b) { return a & b; }
    static int or(int a, int b) { return a | b; }
    static int xor(int a, int b) { return a ^ b; }
    static int neg(int a) { return -a; }
    static int not(int a) { return ~a; }
    static int shl(int a, int n) { return a << n; }
    static int shr(int a, int n) { return a >> n; }
    static int ushr(int a, int n) { return a >>> n; }

    // Constant right operands take the immediate and strength-reduced forms.
    static int addConst(int a) { return a + 0x7fffffff; }
    static int mulConst(int a) { return a * 10 + a * -1 + a * 8 + a * 0x40000000; }
    static int andConst(int a) { return (a & 0xff00ff00) | (a & 1); }
    static int shlConst(int a) { return (a << 0) + (a << 1) + (a << 31); }
    static int shrConst(int a) { return (a >> 1) ^ (a >> 31) ^ (a >>> 31) ^ (a >>> 16); }
    static int shiftMaskedConst(int a) { return (a << 32) + (a >> 33) + (a >>> 63); }

    static int divBy1(int a) { return a / 1; }
    static int divByM1(int a) { return a / -1; }
    static int divBy2(int a) { return a / 2; }
    static int divByM2(int a) { return a / -2; }
    static int divBy8(int a) { return a / 8; }
    static int divByM8(int a) { return a / -8; }
    static int divBy1024(int a) { return a / 1024; }
    static int divBy2p30(int a) { return a / 0x40000000; }
    static int divByMin(int a) { return a / MIN; }
    static int divBy3(int a) { return a / 3; }
    static int divBy7(int a) { return a / 7; }
    static int divByM7(int a) { return a / -7; }
    static int remBy1(int a) { return a % 1; }
    static int remByM1(int a) { return a % -1; }
    static int remBy2(int a) { return a % 2; }
    static int remByM2(int a) { return a % -2; }
    static int remBy8(int a) { return a % 8; }
    static int remByM8(int a) { return a % -8; }
    static int remByMin(int a) { return a % MIN; }
    static int remBy10(int a) { return a % 10; }

    static int iinc(int a) {
        a += 1;
        int b = a;
        b -= 128;
        b += 127;
        b += 32767;
        b -= 32768;
        return a ^ b;
    }

    static byte toByte(int a) { return (byte) a; }
    static short toShort(int a) { return (short) a; }
    static char toChar(int a) { return (char) a; }
    static long toLong(int a) { return a; }
    static int fromLong(long a) { return (int) a; }

    static int binary(int op, int a, int b) {
        switch (op) {
            case 0: return add(a, b);
            case 1: return sub(a, b);
            case 2: return mul(a, b);
            case 3: return div(a, b);
            case 4: return rem(a, b);
            case 5: return and(a, b);
            case 6: return or(a, b);
            default: return xor(a, b);
        }
    }

    static String binaryText(int op, int a, int b) {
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

    static void unaries() {
        for (int i = 0; i < values.length; i++) {
            int a = values[i];
            System.out.println("unary " + a + ": neg " + neg(a) + " not " + not(a) + " iinc " + iinc(a)
                    + " i2b " + toByte(a) + " i2s " + toShort(a) + " i2c " + (int) toChar(a)
                    + " i2l " + toLong(a) + " l2i " + fromLong(toLong(a) * 3 + 0x100000000L));
        }
    }

    static void shifts() {
        for (int i = 0; i < values.length; i++)
            for (int j = 0; j < counts.length; j++) {
                int a = values[i], n = counts[j];
                System.out.println("shift " + a + " by " + n + ": << " + shl(a, n) + " >> " + shr(a, n)
                        + " >>> " + ushr(a, n));
            }
    }

    static void constants() {
        for (int i = 0; i < values.length; i++) {
            int a = values[i];
            System.out.println("const " + a + ": add " + addConst(a) + " mul " + mulConst(a) + " and " + andConst(a)
                    + " shl " + shlConst(a) + " shr " + shrConst(a) + " masked " + shiftMaskedConst(a));
            System.out.println("divconst " + a + ": /1 " + divBy1(a) + " /-1 " + divByM1(a) + " /2 " + divBy2(a)
                    + " /-2 " + divByM2(a) + " /8 " + divBy8(a) + " /-8 " + divByM8(a) + " /1024 " + divBy1024(a)
                    + " /2^30 " + divBy2p30(a) + " /MIN " + divByMin(a) + " /3 " + divBy3(a) + " /7 " + divBy7(a)
                    + " /-7 " + divByM7(a));
            System.out.println("remconst " + a + ": %1 " + remBy1(a) + " %-1 " + remByM1(a) + " %2 " + remBy2(a)
                    + " %-2 " + remByM2(a) + " %8 " + remBy8(a) + " %-8 " + remByM8(a) + " %MIN " + remByMin(a)
                    + " %10 " + remBy10(a));
        }
    }

    public static void main(String[] args) {
        unaries();
        shifts();
        constants();
        binaries();
    }
}
