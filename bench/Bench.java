// Kernels for timing the compiler against the interpreter. Each prints its
// checksum (so that both runs can be compared) and the milliseconds it took.
public class Bench {
    static int intLoop(int n) {
        int a = 1, b = 0;
        for (int i = 0; i < n; i++) {
            a = a * 31 + i;
            b ^= a >>> 3;
            if ((a & 7) == 3) b += i;
        }
        return a + b;
    }

    static long longMath(int n) {
        long x = 0x123456789L, s = 0;
        for (int i = 0; i < n; i++) {
            x = x * 6364136223846793005L + 1442695040888963407L;
            s += (x >>> 17) ^ (x << 5);
            if (i % 1000 == 0) s /= 3;
        }
        return s;
    }

    static double floatMath(int n) {
        double d = 0.5, acc = 0;
        float f = 1.25f;
        for (int i = 1; i <= n; i++) {
            d = d * 0.999 + 1.0 / i;
            f = f * 0.5f + (float) d;
            acc += d * f - Math.sqrt(d);
        }
        return acc;
    }

    static int fib(int n) {
        return n < 2 ? n : fib(n - 1) + fib(n - 2);
    }

    static class Cell {
        int value;
        Cell next;

        Cell(int value, Cell next) {
            this.value = value;
            this.next = next;
        }
    }

    static int alloc(int n) {
        int total = 0;
        for (int round = 0; round < n; round++) {
            Cell list = null;
            for (int i = 0; i < 100; i++) list = new Cell(i + round, list);
            for (Cell c = list; c != null; c = c.next) total += c.value;
        }
        return total;
    }

    static int strings(int n) {
        int total = 0;
        for (int i = 0; i < n; i++) {
            StringBuffer sb = new StringBuffer();
            sb.append("item").append(i).append(':').append(i * 7);
            total += sb.toString().hashCode();
        }
        return total;
    }

    static long sort(int n) {
        int[] a = new int[n];
        int seed = 12345;
        for (int i = 0; i < n; i++) {
            seed = seed * 1103515245 + 12345;
            a[i] = seed >>> 8;
        }
        quick(a, 0, n - 1);
        long check = 0;
        for (int i = 0; i < n; i += 97) check = check * 31 + a[i];
        return check;
    }

    static void quick(int[] a, int lo, int hi) {
        while (lo < hi) {
            int p = a[(lo + hi) >>> 1], i = lo, j = hi;
            while (i <= j) {
                while (a[i] < p) i++;
                while (a[j] > p) j--;
                if (i <= j) {
                    int t = a[i];
                    a[i] = a[j];
                    a[j] = t;
                    i++;
                    j--;
                }
            }
            if (j - lo < hi - i) {
                quick(a, lo, j);
                lo = i;
            } else {
                quick(a, i, hi);
                hi = j;
            }
        }
    }

    static synchronized int locked(int x) {
        return x + 1;
    }

    static int monitors(int n) {
        int x = 0;
        for (int i = 0; i < n; i++) x = locked(x);
        return x;
    }

    public static void main(String[] args) {
        String which = args.length > 0 ? args[0] : "all";
        String[] names = {"intLoop", "longMath", "floatMath", "fib", "alloc", "strings", "sort", "monitors"};
        for (int k = 0; k < names.length; k++) {
            if (!which.equals("all") && !which.equals(names[k])) continue;
            long start = System.currentTimeMillis();
            String result;
            switch (k) {
                case 0: result = "" + intLoop(20000000); break;
                case 1: result = "" + longMath(10000000); break;
                case 2: result = "" + floatMath(5000000); break;
                case 3: result = "" + fib(30); break;
                case 4: result = "" + alloc(50000); break;
                case 5: result = "" + strings(300000); break;
                case 6: result = "" + sort(1000000); break;
                default: result = "" + monitors(5000000); break;
            }
            long ms = System.currentTimeMillis() - start;
            System.out.println(names[k] + " " + result + " " + ms + " ms");
        }
    }
}
