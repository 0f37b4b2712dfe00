// Exceptions thrown and caught across methods: handler order, finally on
// every exit path, nested try, rethrow, exceptions raised by the VM itself,
// and stack traces (printed to standard error, which this test checks).
public class Main {
    static class AppException extends Exception {
        int code;

        AppException(String message, int code) {
            super(message);
            this.code = code;
        }
    }

    static class SubAppException extends AppException {
        SubAppException(String message) {
            super(message, 2);
        }
    }

    static StringBuffer log = new StringBuffer();

    static void thrower(int kind) throws AppException {
        switch (kind) {
            case 0: return;
            case 1: throw new AppException("app", 1);
            case 2: throw new SubAppException("sub");
            case 3: throw new IllegalStateException("state");
            default: throw new Error("error " + kind);
        }
    }

    static void middle(int kind) throws AppException {
        try {
            thrower(kind);
            log.append("[ok]");
        } finally {
            log.append("[finally ").append(kind).append("]");
        }
    }

    static String catcher(int kind) {
        try {
            middle(kind);
            return "none";
        } catch (SubAppException e) {
            return "SubAppException " + e.getMessage() + " " + e.code;
        } catch (AppException e) {
            return "AppException " + e.getMessage() + " " + e.code;
        } catch (RuntimeException e) {
            return "RuntimeException " + e;
        } catch (Throwable t) {
            return "Throwable " + t;
        }
    }

    static int finallyOverrides() {
        int x = 1;
        try {
            x = 2;
            return x;
        } finally {
            x = 3;
            log.append("[x=").append(x).append("]");
        }
    }

    static int finallyReturn() {
        try {
            throw new RuntimeException("lost");
        } finally {
            return 7;
        }
    }

    static String nested() {
        StringBuffer b = new StringBuffer();
        try {
            try {
                b.append("a");
                throw new ArithmeticException("inner");
            } catch (ArithmeticException e) {
                b.append("b");
                throw new IllegalArgumentException("from handler");
            } finally {
                b.append("c");
            }
        } catch (IllegalArgumentException e) {
            b.append("d:").append(e.getMessage());
        } finally {
            b.append("e");
        }
        return b.toString();
    }

    static void rethrow() throws AppException {
        try {
            thrower(1);
        } catch (AppException e) {
            log.append("[rethrow]");
            throw e;
        }
    }

    static String vmException(int kind) {
        try {
            switch (kind) {
                case 0: { int[] a = new int[2]; return "" + a[kind + 2]; }
                case 1: { Object o = null; return o.toString(); }
                case 2: { int z = kind - 2; return "" + (10 / z); }
                case 3: { Object o = "s"; return "" + (Integer) o; }
                case 4: { int[] a = new int[kind - 5]; return "" + a.length; }
                case 5: { Object[] a = new String[1]; a[0] = new Integer(1); return "stored"; }
                case 6: { long z = kind - 6; return "" + (10L % z); }
                case 7: { String s = "abc"; return "" + s.charAt(kind); }
                default: { Object o = null; synchronized (o) { return "locked"; } }
            }
        } catch (RuntimeException e) {
            return e.getClass().getName();
        }
    }

    static int depth(int n) {
        if (n == 0) {
            throw new UnsupportedOperationException("deep");
        }
        return depth(n - 1) + 1;
    }

    public static void main(String[] args) throws Exception {
        for (int kind = 0; kind <= 4; kind++) {
            System.out.println(kind + " " + catcher(kind));
        }
        System.out.println(log);
        log.setLength(0);
        System.out.println("finallyOverrides " + finallyOverrides() + " " + log);
        System.out.println("finallyReturn " + finallyReturn());
        System.out.println("nested " + nested());
        try {
            rethrow();
        } catch (AppException e) {
            System.out.println("rethrown " + e.getMessage() + " " + log);
        }
        for (int kind = 0; kind <= 8; kind++) {
            System.out.println("vm " + kind + " " + vmException(kind));
        }
        Throwable t = new Throwable();
        System.out.println("bare " + t + " " + t.getMessage());
        System.out.println("msg " + new Exception("m").toString() + " | " + new Error((String) null));
        int caught = 0;
        for (int i = 0; i < 1000; i++) {
            try {
                if (i % 3 == 0) {
                    throw new RuntimeException();
                }
            } catch (RuntimeException e) {
                caught++;
            }
        }
        System.out.println("caught in loop " + caught);

        // Stack traces, on standard error.
        try {
            middle(2);
        } catch (AppException e) {
            e.printStackTrace();
        }
        try {
            depth(3);
        } catch (UnsupportedOperationException e) {
            e.printStackTrace();
        }
        try {
            try {
                thrower(1);
            } catch (AppException e) {
                throw new RuntimeException("wrapped", e);
            }
        } catch (RuntimeException e) {
            e.printStackTrace();
        }
        Exception saved = new Exception("made here");
        System.out.println("saved");
        saved.printStackTrace();
        try {
            Object o = null;
            o.hashCode();
        } catch (NullPointerException e) {
            System.err.println("NPE trace depth ok: " + (e.getClass().getName()));
        }
        System.out.println("done");
    }
}
