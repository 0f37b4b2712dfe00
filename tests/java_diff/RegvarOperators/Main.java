// Every operator family inside a loop whose counter, bound and several
// accumulators are live across it, so that the registers the loop binds
// meet every instruction that wants a fixed register (shift counts, EDX:EAX
// for divisions and long multiplies, byte registers, the registers calls
// and run-time routines clobber, the monitor and allocation sequences).
public class Main {
  static int si;
  static long sl;
  static float sf;
  static double sd;
  int fi;
  long fl;
  byte fb;
  char fc;
  short fs;
  Object fo;

  interface Shape { int area(); }
  static class Sq implements Shape { int s; Sq(int s) { this.s = s; } public int area() { return s * s; } }
  static class Rect extends Sq { int t; Rect(int s, int t) { super(s); this.t = t; } public int area() { return s * t; } }

  static int idiv(int n) {
    int a = 0, b = 7, c = 3, d = 11;
    for (int i = 1; i < n; i++) {
      a += (b * i) / c + (d << (i & 7)) % i - (a >> (c & 31)) + (d >>> (i & 15));
      b ^= a / 3;
      c = (c * 5) % 13 + 1;
      d = d / -7 + i * 9;
    }
    return a + b + c + d;
  }

  static long ldiv(int n) {
    int a = 1, b = 2, c = 3;
    long x = 1234567890123L, y = 17;
    for (int i = 1; i < n; i++) {
      x = x / (y + i) + x % 1000003 + (x << (i & 63)) + (x >> (a & 63)) + (x >>> (b & 63));
      y = y * 31 + x * i;
      a += (int) (x ^ (x >>> 32));
      b ^= (int) y;
      c += (x < y ? 1 : 0) + (x == y ? 2 : 0);
    }
    return x + y + a + b + c;
  }

  static String fpMix(int n) {
    int a = 1, b = 2, c = 3;
    float f = 1.5f;
    double d = 2.25;
    for (int i = 1; i < n; i++) {
      f = f * 1.01f + i / 3.0f - (float) a;
      d = d / 1.5 + Math.sqrt(i) + (double) f;
      a += (int) f ^ (int) d;
      b += (f < d ? 1 : 0) + (d > 1e9 ? 5 : 0) + (int) (d % 7);
      c += (int) (long) d + (int) (f % 3);
      if (d > 1e12) d = 1;
    }
    return a + " " + b + " " + c + " " + f + " " + d;
  }

  static int conversions(int n) {
    int a = 0, b = 1, c = 2;
    for (int i = -n; i < n; i++) {
      long l = (long) i * 1000003;
      a += (byte) i + (char) i + (short) (i * 3001) + (int) l + (int) (l >> 20);
      b += (int) (float) l + (int) (double) i + (int) (l / 3.0);
      c ^= (int) (long) (float) (i * 0.5) + (int) (char) b;
    }
    return a + b + c;
  }

  static int arrays(int n) {
    byte[] ba = new byte[16];
    char[] ca = new char[16];
    short[] sa = new short[16];
    int[] ia = new int[16];
    long[] la = new long[16];
    float[] fa = new float[16];
    double[] da = new double[16];
    boolean[] za = new boolean[16];
    Object[] oa = new String[16];
    int a = 0, b = 3, c = 5;
    for (int i = 0; i < n; i++) {
      int k = i & 15;
      ba[k] += (byte) (i + b);
      ca[k] += (char) (i * c);
      sa[k] -= (short) i;
      ia[k] ^= i * b;
      la[k] += (long) i << 33;
      fa[k] += i * 0.5f;
      da[k] += i * 0.25;
      za[k] = !za[k];
      if ((i & 7) == 0) oa[k] = "s" + i;
      a += ba[k] + ca[k] + sa[k] + ia[k] + (int) la[k] + (int) fa[k] + (int) da[k] + (za[k] ? 1 : 0)
          + (oa[k] == null ? 0 : ((String) oa[k]).length());
      b = b * 3 + ia.length;
      c ^= a;
    }
    return a + b + c;
  }

  int fields(int n) {
    int a = 0, b = 1, c = 2;
    for (int i = 0; i < n; i++) {
      fi += i;
      fl += (long) i * b;
      fb += (byte) i;
      fc += (char) (i * 7);
      fs -= (short) i;
      si ^= i;
      sl += fi;
      sf += 0.5f;
      sd += 0.25;
      if ((i & 3) == 0) fo = new Integer(i);
      a += fi + (int) fl + fb + fc + fs + si + (int) sl + (int) sf + (int) sd + fo.hashCode();
      b = b * 5 + a;
      c ^= b;
    }
    return a + b + c;
  }

  static int objects(int n) {
    int a = 0, b = 1, c = 2;
    Object lock = new Object();
    Shape[] shapes = {new Sq(3), new Rect(2, 5)};
    for (int i = 0; i < n; i++) {
      Object o = (i & 1) == 0 ? (Object) new Sq(i) : (Object) new Rect(i, 2);
      if (o instanceof Rect) a += ((Rect) o).t;
      a += ((Shape) o).area() + shapes[i & 1].area();
      int[][] grid = new int[2][i & 3];
      b += grid.length + grid[1].length;
      synchronized (lock) {
        c += a ^ b;
      }
      StringBuffer sb = new StringBuffer();
      sb.append(i).append('x');
      c += sb.length() + sb.toString().hashCode();
    }
    return a + b + c;
  }

  static int switches(int n) {
    int a = 0, b = 1, c = 2;
    for (int i = 0; i < n; i++) {
      switch (i & 7) {
        case 0: a += b; break;
        case 1: b += c; break;
        case 2: c += a; break;
        case 5: a ^= c; break;
        default: b -= 1;
      }
      switch (i * 1000) {
        case 0: c += 1; break;
        case 7000: c += 7; break;
        case 100000: c += 100; break;
        default: break;
      }
    }
    return a + b + c;
  }

  static int throwing(int n) {
    int a = 0, b = 1, c = 2;
    for (int i = 0; i < n; i++) {
      try {
        if ((i % 3) == 0) throw new IllegalArgumentException("x");
        a += 10 / (i % 5);
        Object o = (i % 7) == 0 ? null : "s";
        b += o.hashCode() & 7;
      } catch (IllegalArgumentException e) {
        c += 1;
      } catch (ArithmeticException e) {
        c += 100;
      } catch (NullPointerException e) {
        c += 10000;
      }
    }
    return a + b + c;
  }

  public static void main(String[] args) {
    for (int round = 0; round < 2; round++) {
      System.out.println("idiv " + idiv(300));
      System.out.println("ldiv " + ldiv(200));
      System.out.println("fp " + fpMix(200));
      System.out.println("conversions " + conversions(300));
      System.out.println("arrays " + arrays(300));
      System.out.println("fields " + new Main().fields(200));
      System.out.println("objects " + objects(100));
      System.out.println("switches " + switches(100));
      System.out.println("throwing " + throwing(100));
    }
  }
}
