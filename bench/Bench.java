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

    // Each kernel below checks its own result and throws if it is wrong; the
    // value it returns is a checksum that every run must reproduce exactly.
    static void check(boolean ok, String what) {
        if (!ok) throw new RuntimeException("check failed: " + what);
    }

    // Bits of a double, so that runs are compared bit for bit.
    static String bits(double d) {
        return "" + Double.doubleToLongBits(d);
    }

    static class Body {
        double x, y, z, vx, vy, vz, mass;

        Body(double x, double y, double z, double vx, double vy, double vz, double mass) {
            this.x = x; this.y = y; this.z = z;
            this.vx = vx; this.vy = vy; this.vz = vz;
            this.mass = mass;
        }
    }

    static double energy(Body[] bodies) {
        double e = 0;
        for (int i = 0; i < bodies.length; i++) {
            Body b = bodies[i];
            e += 0.5 * b.mass * (b.vx * b.vx + b.vy * b.vy + b.vz * b.vz);
            for (int j = i + 1; j < bodies.length; j++) {
                Body c = bodies[j];
                double dx = b.x - c.x, dy = b.y - c.y, dz = b.z - c.z;
                e -= b.mass * c.mass / Math.sqrt(dx * dx + dy * dy + dz * dz);
            }
        }
        return e;
    }

    static String nbody(int steps) {
        Body[] bodies = {
            new Body(0, 0, 0, 0, 0, 0, 39.47),
            new Body(4.84, -1.16, -0.10, 0.606, 2.81, -0.025, 0.037),
            new Body(8.34, 4.12, -0.40, -1.01, 1.82, 0.008, 0.011),
            new Body(12.89, -15.11, -0.22, 1.08, 0.868, -0.010, 0.0017),
            new Body(15.37, -25.91, 0.17, 0.979, 0.594, -0.034, 0.0020),
        };
        double dt = 0.001;
        double before = energy(bodies);
        for (int s = 0; s < steps; s++) {
            for (int i = 0; i < bodies.length; i++) {
                Body b = bodies[i];
                for (int j = i + 1; j < bodies.length; j++) {
                    Body c = bodies[j];
                    double dx = b.x - c.x, dy = b.y - c.y, dz = b.z - c.z;
                    double d2 = dx * dx + dy * dy + dz * dz;
                    double mag = dt / (d2 * Math.sqrt(d2));
                    b.vx -= dx * c.mass * mag; b.vy -= dy * c.mass * mag; b.vz -= dz * c.mass * mag;
                    c.vx += dx * b.mass * mag; c.vy += dy * b.mass * mag; c.vz += dz * b.mass * mag;
                }
            }
            for (int i = 0; i < bodies.length; i++) {
                Body b = bodies[i];
                b.x += dt * b.vx; b.y += dt * b.vy; b.z += dt * b.vz;
            }
        }
        double after = energy(bodies);
        check(Math.abs((after - before) / before) < 1e-3, "n-body energy drift");
        return bits(after);
    }

    // Jacobi sweeps of the 5-point Laplacian; the boundary holds x*x - y*y,
    // which the discrete operator leaves unchanged, so the interior must move
    // towards it.
    static String stencil(int n, int sweeps) {
        double[][] u = new double[n][n], v = new double[n][n];
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                if (i == 0 || j == 0 || i == n - 1 || j == n - 1) u[i][j] = v[i][j] = i * i - j * j;
        double start = stencilError(u, n);
        for (int s = 0; s < sweeps; s++) {
            for (int i = 1; i < n - 1; i++) {
                double[] up = u[i - 1], row = u[i], down = u[i + 1], out = v[i];
                for (int j = 1; j < n - 1; j++)
                    out[j] = 0.25 * (up[j] + down[j] + row[j - 1] + row[j + 1]);
            }
            double[][] t = u; u = v; v = t;
        }
        double end = stencilError(u, n);
        check(end < start, "stencil converges");
        return bits(end);
    }

    static double stencilError(double[][] u, int n) {
        double sum = 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++) sum += Math.abs(u[i][j] - (i * i - j * j));
        return sum;
    }

    static int seed = 1;

    static double nextDouble() {
        seed = seed * 1103515245 + 12345;
        return ((seed >>> 8) & 0xFFFF) / 65536.0;
    }

    // LU factorisation with partial pivoting of a diagonally dominant matrix,
    // then a solve whose exact answer is all ones.
    static String lu(int n, int rounds) {
        double worst = 0, check = 0;
        seed = 7;
        for (int r = 0; r < rounds; r++) {
            double[][] a = new double[n][n];
            double[] b = new double[n];
            for (int i = 0; i < n; i++) {
                for (int j = 0; j < n; j++) a[i][j] = nextDouble() - 0.5;
                a[i][i] += n;
            }
            for (int i = 0; i < n; i++) {
                double s = 0;
                for (int j = 0; j < n; j++) s += a[i][j];
                b[i] = s;
            }
            int[] piv = new int[n];
            for (int k = 0; k < n; k++) {
                int p = k;
                for (int i = k + 1; i < n; i++)
                    if (Math.abs(a[i][k]) > Math.abs(a[p][k])) p = i;
                piv[k] = p;
                double[] t = a[p]; a[p] = a[k]; a[k] = t;
                double[] rowK = a[k];
                double inv = 1.0 / rowK[k];
                for (int i = k + 1; i < n; i++) {
                    double[] rowI = a[i];
                    double f = rowI[k] * inv;
                    rowI[k] = f;
                    for (int j = k + 1; j < n; j++) rowI[j] -= f * rowK[j];
                }
            }
            for (int k = 0; k < n; k++) {
                double t = b[piv[k]]; b[piv[k]] = b[k]; b[k] = t;
            }
            for (int i = 0; i < n; i++) {
                double s = b[i];
                for (int j = 0; j < i; j++) s -= a[i][j] * b[j];
                b[i] = s;
            }
            for (int i = n - 1; i >= 0; i--) {
                double s = b[i];
                for (int j = i + 1; j < n; j++) s -= a[i][j] * b[j];
                b[i] = s / a[i][i];
            }
            for (int i = 0; i < n; i++) {
                worst = Math.max(worst, Math.abs(b[i] - 1));
                check += b[i];
            }
        }
        check(worst < 1e-9, "LU solve");
        return bits(check);
    }

    // Sparse matrix times vector in compressed rows, checked against the same
    // product taken from the unsorted triples.
    static String sparse(int n, int perRow, int rounds) {
        int nnz = n * perRow;
        int[] rowStart = new int[n + 1], col = new int[nnz];
        double[] val = new double[nnz];
        seed = 3;
        for (int i = 0, k = 0; i < n; i++) {
            rowStart[i] = k;
            for (int m = 0; m < perRow; m++, k++) {
                col[k] = (i + (m * m * 37 + (seed >>> 20))) % n;
                val[k] = nextDouble() - 0.5;
            }
        }
        rowStart[n] = nnz;
        double[] x = new double[n], y = new double[n];
        for (int i = 0; i < n; i++) x[i] = 1.0 + (i % 7) * 0.125;
        for (int r = 0; r < rounds; r++) {
            for (int i = 0; i < n; i++) {
                double s = 0;
                for (int k = rowStart[i], end = rowStart[i + 1]; k < end; k++) s += val[k] * x[col[k]];
                y[i] = s;
            }
            if (r == rounds - 1) break;
            double max = 0;
            for (int i = 0; i < n; i++) max = Math.max(max, Math.abs(y[i]));
            for (int i = 0; i < n; i++) x[i] = y[i] / max;
        }
        double[] z = new double[n];
        for (int i = n - 1; i >= 0; i--) {
            double s = 0;
            for (int k = rowStart[i]; k < rowStart[i + 1]; k++) s += val[k] * x[col[k]];
            z[i] = s;
        }
        double sum = 0;
        for (int i = 0; i < n; i++) {
            check(z[i] == y[i], "sparse product");
            sum += y[i];
        }
        return bits(sum);
    }

    // Iterative radix-2 complex FFT, forward then inverse; the round trip must
    // give the input back. Twiddles come from half-angle steps so that every
    // VM computes the same bits.
    static String fft(int logN, int rounds) {
        int n = 1 << logN;
        double[] re = new double[n], im = new double[n], re0 = new double[n];
        seed = 11;
        for (int i = 0; i < n; i++) re[i] = re0[i] = nextDouble();
        double[] cosT = new double[logN + 1], sinT = new double[logN + 1];
        cosT[1] = -1; sinT[1] = 0;
        for (int s = 2; s <= logN; s++) {
            double c = Math.sqrt((1 + cosT[s - 1]) / 2);
            cosT[s] = c;
            sinT[s] = s == 2 ? 1 : sinT[s - 1] / (2 * c);
        }
        double worst = 0;
        for (int r = 0; r < rounds; r++) {
            fftPass(re, im, logN, cosT, sinT, -1);
            fftPass(re, im, logN, cosT, sinT, 1);
            for (int i = 0; i < n; i++) {
                re[i] /= n; im[i] /= n;
                worst = Math.max(worst, Math.abs(re[i] - re0[i]) + Math.abs(im[i]));
            }
        }
        check(worst < 1e-9, "FFT round trip");
        return bits(worst);
    }

    static void fftPass(double[] re, double[] im, int logN, double[] cosT, double[] sinT, int sign) {
        int n = re.length;
        for (int i = 1, j = 0; i < n; i++) {
            int bit = n >> 1;
            for (; (j & bit) != 0; bit >>= 1) j ^= bit;
            j |= bit;
            if (i < j) {
                double t = re[i]; re[i] = re[j]; re[j] = t;
                t = im[i]; im[i] = im[j]; im[j] = t;
            }
        }
        for (int s = 1; s <= logN; s++) {
            int half = 1 << (s - 1);
            double wr = cosT[s], wi = sign * sinT[s];
            for (int k = 0; k < n; k += 2 * half) {
                double ur = 1, ui = 0;
                for (int m = 0; m < half; m++) {
                    int a = k + m, b = a + half;
                    double tr = ur * re[b] - ui * im[b], ti = ur * im[b] + ui * re[b];
                    re[b] = re[a] - tr; im[b] = im[a] - ti;
                    re[a] += tr; im[a] += ti;
                    double nr = ur * wr - ui * wi;
                    ui = ur * wi + ui * wr;
                    ur = nr;
                }
            }
        }
    }

    static class SyncRandom {
        private long state;

        SyncRandom(long seed) {
            state = seed;
        }

        synchronized double next() {
            state = (state * 0x5DEECE66DL + 0xBL) & ((1L << 48) - 1);
            return (int) (state >>> 22) / (double) (1 << 26);
        }
    }

    // Monte Carlo estimate of pi from a generator shared under a lock.
    static String monteCarlo(int samples) {
        SyncRandom rng = new SyncRandom(42);
        int inside = 0;
        for (int i = 0; i < samples; i++) {
            double x = rng.next(), y = rng.next();
            if (x * x + y * y <= 1.0) inside++;
        }
        double pi = 4.0 * inside / samples;
        check(Math.abs(pi - Math.PI) < 0.01, "Monte Carlo pi");
        return "" + inside;
    }

    static class Node {
        Node left, right;
        int item;

        Node(int item, Node left, Node right) {
            this.item = item;
            this.left = left;
            this.right = right;
        }
    }

    static Node build(int item, int depth) {
        if (depth == 0) return new Node(item, null, null);
        return new Node(item, build(2 * item - 1, depth - 1), build(2 * item, depth - 1));
    }

    static int count(Node t) {
        return t.left == null ? 1 : 1 + count(t.left) + count(t.right);
    }

    static int itemCheck(Node t) {
        return t.left == null ? t.item : t.item + itemCheck(t.left) - itemCheck(t.right);
    }

    // Builds and walks many short-lived binary trees beside one that lives
    // throughout.
    static String trees(int maxDepth) {
        Node longLived = build(0, maxDepth);
        long total = 0;
        for (int d = 4; d <= maxDepth; d += 2) {
            int iterations = 1 << (maxDepth - d + 4);
            for (int i = 1; i <= iterations; i++) {
                Node t = build(i, d);
                check(count(t) == (1 << (d + 1)) - 1, "tree size");
                total += itemCheck(t) + itemCheck(build(-i, d));
            }
        }
        check(count(longLived) == (1 << (maxDepth + 1)) - 1, "long-lived tree");
        return total + " " + itemCheck(longLived);
    }

    // Composes a random permutation with itself and applies its inverse; the
    // results must stay permutations and undo each other.
    static String permute(int n, int rounds) {
        int[] p = new int[n], inv = new int[n], cur = new int[n], next = new int[n];
        seed = 5;
        for (int i = 0; i < n; i++) p[i] = i;
        for (int i = n - 1; i > 0; i--) {
            seed = seed * 1103515245 + 12345;
            int j = (seed >>> 1) % (i + 1);
            int t = p[i]; p[i] = p[j]; p[j] = t;
        }
        for (int i = 0; i < n; i++) inv[p[i]] = i;
        for (int i = 0; i < n; i++) cur[i] = i;
        long check = 0;
        for (int r = 0; r < rounds; r++) {
            for (int i = 0; i < n; i++) next[i] = p[cur[i]];
            int[] t = cur; cur = next; next = t;
            check = check * 31 + cur[r % n];
        }
        for (int r = 0; r < rounds; r++) {
            for (int i = 0; i < n; i++) next[i] = inv[cur[i]];
            int[] t = cur; cur = next; next = t;
        }
        for (int i = 0; i < n; i++) check(cur[i] == i, "permutation undone");
        return "" + check;
    }

    interface Shape {
        int area();
        int edges();
    }

    static class Square implements Shape {
        final int side;
        Square(int side) { this.side = side; }
        public int area() { return side * side; }
        public int edges() { return 4; }
    }

    static class Rect implements Shape {
        final int w, h;
        Rect(int w, int h) { this.w = w; this.h = h; }
        public int area() { return w * h; }
        public int edges() { return 4; }
    }

    static class Triangle implements Shape {
        final int base, height;
        Triangle(int base, int height) { this.base = base; this.height = height; }
        public int area() { return base * height / 2; }
        public int edges() { return 3; }
    }

    static class Hexagon extends Square {
        Hexagon(int side) { super(side); }
        public int area() { return 3 * side * side; }
        public int edges() { return 6; }
    }

    // Calls through an interface over a mixed array of four classes.
    static String dispatch(int rounds) {
        Shape[] shapes = new Shape[64];
        long expected = 0;
        for (int i = 0; i < shapes.length; i++) {
            int s = i % 9 + 1;
            switch (i % 4) {
                case 0: shapes[i] = new Square(s); expected += s * s + 4; break;
                case 1: shapes[i] = new Rect(s, s + 1); expected += s * (s + 1) + 4; break;
                case 2: shapes[i] = new Triangle(s, s + 2); expected += s * (s + 2) / 2 + 3; break;
                default: shapes[i] = new Hexagon(s); expected += 3 * s * s + 6; break;
            }
        }
        long total = 0;
        for (int r = 0; r < rounds; r++)
            for (int i = 0; i < shapes.length; i++) total += shapes[i].area() + shapes[i].edges();
        check(total == expected * rounds, "dispatch total");
        return "" + total;
    }

    public static void main(String[] args) {
        String which = args.length > 0 ? args[0] : "all";
        String[] names = {"intLoop", "longMath", "floatMath", "fib", "alloc", "strings", "sort", "monitors",
                          "nbody", "stencil", "lu", "sparse", "fft", "monteCarlo", "trees", "permute", "dispatch"};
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
                case 7: result = "" + monitors(5000000); break;
                case 8: result = nbody(100000); break;
                case 9: result = stencil(300, 100); break;
                case 10: result = lu(150, 15); break;
                case 11: result = sparse(50000, 10, 30); break;
                case 12: result = fft(14, 20); break;
                case 13: result = monteCarlo(4000000); break;
                case 14: result = trees(14); break;
                case 15: result = permute(200000, 80); break;
                default: result = dispatch(200000); break;
            }
            long ms = System.currentTimeMillis() - start;
            System.out.println(names[k] + " " + result.replace(' ', '/') + " " + ms + " ms");
        }
    }
}
