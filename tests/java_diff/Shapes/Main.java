// Drives the hand-written bytecode shapes of Shapes.j.
public class Main {
    static int[] ints = {Integer.MIN_VALUE, -7, -1, 0, 1, 3, 0x12345, Integer.MAX_VALUE};
    static long[] longs = {Long.MIN_VALUE, -0x100000000L, -1, 0, 1, 0xffffffffL, 0x123456789L, Long.MAX_VALUE};

    static String finallyText(int x) {
        try {
            return String.valueOf(Shapes.withFinally(x));
        } catch (IllegalArgumentException e) {
            return "IllegalArgumentException";
        }
    }

    static String held(Object o) {
        try {
            o.notify();
            return "held";
        } catch (IllegalMonitorStateException e) {
            return "free";
        }
    }

    static void subroutines() {
        for (int i = 0; i < ints.length; i++) {
            int x = ints[i];
            System.out.println("jsr " + x + ": twoCallers " + Shapes.twoCallers(x) + " nested " + Shapes.nested(x)
                    + " finally " + finallyText(x) + " counter " + Shapes.counter);
        }
        int[] ns = {-1, 0, 1, 2, 10, 100};
        for (int i = 0; i < ns.length; i++)
            System.out.println("jsr loop " + ns[i] + ": " + Shapes.inLoop(ns[i]));
    }

    static void stackForms() {
        for (int i = 0; i < ints.length; i++)
            for (int j = 0; j < ints.length; j++) {
                int a = ints[i], b = ints[j], c = ints[(i + j + 1) % ints.length], d = ints[(i * 3 + j) % ints.length];
                long l = longs[i], m = longs[j];
                System.out.println("stack " + a + " " + b + " " + c + " " + d + " " + l + " " + m + ": dup_x1 "
                        + Shapes.dupX1(a, b) + " dup_x2 " + Shapes.dupX2Ints(a, b, c) + " dup_x2L "
                        + Shapes.dupX2Long(l, c) + " dup2L " + Shapes.dup2Long(l) + " dup2 " + Shapes.dup2Ints(a, b)
                        + " dup2_x1 " + Shapes.dup2X1Ints(a, b, c) + " dup2_x1L " + Shapes.dup2X1Long(a, l)
                        + " dup2_x2 " + Shapes.dup2X2Ints(a, b, c, d) + " dup2_x2L " + Shapes.dup2X2LongOverInts(a, b, l)
                        + " dup2_x2I " + Shapes.dup2X2IntsOverLong(l, a, b) + " dup2_x2LL " + Shapes.dup2X2Longs(l, m)
                        + " swap " + Shapes.swapAndPops(a, b, m));
            }
    }

    static void localZero() {
        Shapes s = new Shapes(41);
        Shapes t = new Shapes(42);
        System.out.println("store null, flag 0: " + s.storeNullThenCall(0));
        try {
            System.out.println("store null, flag 1: " + s.storeNullThenCall(1));
        } catch (NullPointerException e) {
            System.out.println("store null, flag 1: NullPointerException");
        }
        System.out.println("store other: " + s.storeOtherThenRead(t));
        Object other = new Object();
        String result;
        try {
            result = String.valueOf(s.replaceReceiver(other));
        } catch (IllegalMonitorStateException e) {
            result = "IllegalMonitorStateException";
        }
        System.out.println("synchronized replace: " + result + " receiver " + held(s) + " other " + held(other));
        try {
            result = String.valueOf(s.replaceReceiverAndThrow(other));
        } catch (IllegalStateException e) {
            result = "IllegalStateException";
        } catch (IllegalMonitorStateException e) {
            result = "IllegalMonitorStateException";
        }
        System.out.println("synchronized replace, throw: " + result + " receiver " + held(s) + " other " + held(other));
        synchronized (other) {
            try {
                result = String.valueOf(s.replaceReceiver(other));
            } catch (IllegalMonitorStateException e) {
                result = "IllegalMonitorStateException";
            }
            System.out.println("synchronized replace, other locked: " + result + " receiver " + held(s) + " other "
                    + held(other));
        }
        System.out.println("after: receiver " + held(s) + " other " + held(other));
    }

    public static void main(String[] args) {
        subroutines();
        stackForms();
        localZero();
    }
}
