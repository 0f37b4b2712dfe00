// Floating-point values stored to fields, statics, array elements and
// locals: the store rounds the value, and a rounded value that stays in use
// must be the stored one (overflow to infinity, float precision), also when
// it is later wanted as bits or as an int pair.
public class Main {
    double x, y, z, vx;
    float f, g;
    static double s;
    static float sf;

    static void show(String what, double d) {
        System.out.println(what + " " + d + " " + Double.doubleToLongBits(d));
    }

    static void show(String what, float v) {
        System.out.println(what + " " + v + " " + Float.floatToIntBits(v));
    }

    // A product beyond the double range stored and used again.
    static void overflow(Main m, double big) {
        m.x = big * big;
        m.y = m.x / big;
        show("field overflow", m.y);
        s = big * big;
        show("static overflow", s / big);
        double[] a = new double[2];
        a[1] = big * big;
        show("element overflow", a[1] / big);
        double t = big * big;
        m.z = t;
        show("local overflow", t / big);
    }

    // A float product rounded by its store and used again.
    static void floats(Main m, float a, float b) {
        m.f = a * b;
        m.g = m.f * 3.0f + a;
        show("float field", m.g);
        sf = a * b;
        show("float static", sf + b);
        float[] e = new float[3];
        e[2] = a * b;
        show("float element", e[2] - a);
    }

    // n-body style updates of fields through products of fields.
    static void updates(Main[] ms, double dt) {
        for (int step = 0; step < 50; step++) {
            for (int i = 0; i < ms.length; i++) {
                Main b = ms[i];
                for (int j = i + 1; j < ms.length; j++) {
                    Main c = ms[j];
                    double dx = b.x - c.x, d2 = dx * dx + b.y * c.y + 1.0;
                    double mag = dt / (d2 * Math.sqrt(d2));
                    b.vx -= dx * c.z * mag;
                    c.vx += dx * b.z * mag;
                }
            }
            for (int i = 0; i < ms.length; i++) ms[i].x += dt * ms[i].vx;
        }
        for (int i = 0; i < ms.length; i++) show("body " + i, ms[i].x + ms[i].vx);
    }

    // A chained store of an int-derived double to two arrays, read back as
    // bits (a pair of integer words).
    static void chained(int n) {
        double[][] u = new double[n][n], v = new double[n][n];
        long bits = 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                if (i == 0 || j == n - 1) {
                    u[i][j] = v[i][j] = i * i - j * j;
                    bits = bits * 31 + Double.doubleToLongBits(u[i][j]);
                }
        System.out.println("chained " + bits);
        double local = n * 0.1;
        double kept = local * local;
        bits = Double.doubleToLongBits(kept);
        System.out.println("local bits " + bits + " " + kept);
    }

    public static void main(String[] args) {
        Main m = new Main();
        overflow(m, 1e200);
        overflow(m, -3e160);
        floats(m, 1.1f, 3.3f);
        floats(m, 16777217.0f, 1.0000001f);
        Main[] ms = new Main[4];
        for (int i = 0; i < ms.length; i++) {
            ms[i] = new Main();
            ms[i].x = i * 1.5;
            ms[i].y = 0.25 * i;
            ms[i].z = 1.0 / (i + 1);
        }
        updates(ms, 0.01);
        chained(5);
        chained(9);
    }
}
