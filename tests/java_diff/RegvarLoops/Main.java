// Loops whose locals may live in registers: exits by break, continue,
// return and exceptions at every nesting depth, handlers inside and around
// loops that read the loop's locals, and locals of every type live across
// loops.
public class Main {
  static int sink;

  static int counting(int n) {
    int sum = 0;
    for (int i = 0; i < n; i++) sum += i;
    return sum;
  }

  static int nested(int n) {
    int total = 0;
    for (int i = 0; i < n; i++) {
      int row = 0;
      for (int j = 0; j < i; j++) row += i ^ j;
      total += row;
    }
    return total;
  }

  static int breakDepths(int n, int stopAt) {
    int acc = 0;
    outer:
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < n; j++) {
        for (int k = 0; k < n; k++) {
          acc += i * 100 + j * 10 + k;
          if (acc > stopAt && k == 1) break outer;
          if (k == 2) break;
          if (j == 3) continue outer;
        }
        if (j == i) break;
      }
    }
    return acc;
  }

  static int continueDepths(int n) {
    int acc = 0, skipped = 0;
    outer:
    for (int i = 0; i < n; i++) {
      if ((i & 3) == 0) { skipped++; continue; }
      for (int j = 0; j < n; j++) {
        if (j == i) continue outer;
        if ((j & 1) == 1) { skipped++; continue; }
        acc += i * j;
      }
    }
    return acc * 1000 + skipped;
  }

  static int returnInside(int[] a, int key) {
    int seen = 0;
    for (int i = 0; i < a.length; i++) {
      for (int j = i; j < a.length; j++) {
        seen++;
        if (a[i] + a[j] == key) return i * 10000 + j * 100 + seen;
      }
    }
    return -seen;
  }

  // A handler inside the loop body reads the loop's locals.
  static int catchInside(int[] a) {
    int count = 0, last = -1, sum = 0;
    for (int i = 0; i < a.length + 3; i++) {
      try {
        last = i;
        sum += a[i] / (i % 4);
      } catch (ArithmeticException e) {
        count += 1000 + i + last;
      } catch (ArrayIndexOutOfBoundsException e) {
        count += 7 * i + sum;
      }
    }
    return count * 31 + sum + last;
  }

  // A handler around the loop reads the locals the loop changed.
  static String catchAround(int[] a, int limit) {
    int i = 0, acc = 1;
    long wide = 3;
    try {
      for (i = 0; i < limit; i++) {
        acc = acc * 3 + a[i];
        wide += acc;
      }
    } catch (ArrayIndexOutOfBoundsException e) {
      return "caught i=" + i + " acc=" + acc + " wide=" + wide;
    }
    return "done i=" + i + " acc=" + acc + " wide=" + wide;
  }

  static void thrower(int i) {
    if (i == 5) throw new IllegalStateException("at " + i);
  }

  // An exception thrown by a callee from the inner loop ends both loops.
  static String throwThroughLoops(int n) {
    int i = 0, j = 0, steps = 0;
    try {
      for (i = 0; i < n; i++)
        for (j = 0; j < n; j++) {
          steps++;
          thrower(i + j);
        }
    } catch (IllegalStateException e) {
      return e.getMessage() + " i=" + i + " j=" + j + " steps=" + steps;
    }
    return "no throw steps=" + steps;
  }

  // Every type live across a loop.
  static String everyType(int n) {
    boolean z = false;
    byte b = 1;
    char c = 'a';
    short s = 2;
    int i = 3;
    long l = 4L;
    float f = 5.5f;
    double d = 6.25;
    Object o = "obj";
    int[] arr = new int[4];
    for (int k = 0; k < n; k++) {
      z = !z;
      b += 3;
      c++;
      s *= 3;
      i = i * 7 + k;
      l = l * 5 + i;
      f = f * 1.5f + k;
      d = d / 2 + l;
      arr[k & 3] += i;
      if (k == n / 2) o = "half";
    }
    return z + " " + b + " " + (int) c + " " + s + " " + i + " " + l + " " + f + " " + d + " " + o + " "
        + arr[0] + "," + arr[1] + "," + arr[2] + "," + arr[3];
  }

  // Shifts by a variable count, divisions, remainders and a monitor inside
  // a loop whose other locals stay in registers.
  static int fixedRegisters(int n, Object lock) {
    int acc = 0, mask = 0x5a5a5a5a, shift = 0, div = 7;
    for (int i = 1; i < n; i++) {
      shift = i & 31;
      acc += (mask << shift) ^ (mask >>> shift) ^ (mask >> (shift + 1));
      acc += acc / i + acc % div;
      synchronized (lock) {
        acc ^= i;
      }
      div = div * 3 % 17 + 1;
    }
    return acc + shift + div;
  }

  static long longShifts(int n) {
    long acc = 1;
    int count = 0;
    for (int i = 0; i < n; i++) {
      count = (count + 13) & 63;
      acc ^= (acc << count) + (acc >>> (count / 2)) + (acc >> 3);
      acc += (acc * 31) / (i + 1);
    }
    return acc + count;
  }

  // A loop that calls: its locals survive the callee.
  static int callee(int x) { return x * 2 + 1; }

  static int loopWithCall(int n) {
    int a = 0, b = 1, c = 2;
    for (int i = 0; i < n; i++) {
      a += callee(i);
      b = b * 3 + a;
      c ^= b;
    }
    return a + b + c;
  }

  // Many locals live across a loop: more than the registers can hold.
  static int manyLocals(int n) {
    int a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8, i2 = 9, j = 10;
    for (int i = 0; i < n; i++) {
      a += b; b += c; c += d; d += e; e += f; f += g; g += h; h += i2; i2 += j; j += a ^ i;
    }
    return a + b + c + d + e + f + g + h + i2 + j;
  }

  // A while loop whose counter is changed in a nested loop and read after.
  static int whileNested(int n) {
    int i = 0, inner = 0;
    while (i < n) {
      int j = i;
      while (j > 0) {
        inner += j;
        j -= 3;
        if (inner > 5000) { i += 2; break; }
      }
      i++;
    }
    return i * 100000 + inner;
  }

  // A do-while loop with a switch inside.
  static int doSwitch(int n) {
    int i = 0, acc = 0;
    do {
      switch (i % 5) {
        case 0: acc += 1; break;
        case 1: acc *= 2; break;
        case 2: acc -= i; break;
        case 3: continue;
        default: acc ^= 0x55;
      }
      acc += i;
    } while (++i < n);
    return acc;
  }

  // Arrays in loops: a reference and an index in registers.
  static int bubble(int[] a) {
    int swaps = 0;
    for (int i = 0; i < a.length; i++)
      for (int j = a.length - 1; j > i; j--)
        if (a[j - 1] > a[j]) {
          int t = a[j];
          a[j] = a[j - 1];
          a[j - 1] = t;
          swaps++;
        }
    return swaps;
  }

  // A loop inside a finally, and a finally inside a loop.
  static int finallies(int n) {
    int acc = 0;
    for (int i = 0; i < n; i++) {
      try {
        if (i == 3) continue;
        if (i == 7) break;
        acc += i;
      } finally {
        acc += 100;
      }
    }
    try {
      acc++;
    } finally {
      for (int k = 0; k < 4; k++) acc += k;
    }
    return acc;
  }

  public static void main(String[] args) {
    for (int round = 0; round < 3; round++) {
      System.out.println("counting " + counting(1000) + " " + counting(0) + " " + counting(-5));
      System.out.println("nested " + nested(40));
      System.out.println("break " + breakDepths(6, 50) + " " + breakDepths(6, 100000) + " " + breakDepths(0, 1));
      System.out.println("continue " + continueDepths(13));
      int[] a = {5, 9, 2, 14, 3, 8};
      System.out.println("return " + returnInside(a, 17) + " " + returnInside(a, 100));
      System.out.println("catchInside " + catchInside(new int[] {4, 8, 12, 16, 20, 24, 28}));
      System.out.println("catchAround " + catchAround(a, 4) + " / " + catchAround(a, 10));
      System.out.println("throwThrough " + throwThroughLoops(4) + " / " + throwThroughLoops(2));
      System.out.println("everyType " + everyType(9));
      System.out.println("fixedRegisters " + fixedRegisters(200, new Object()));
      System.out.println("longShifts " + longShifts(100));
      System.out.println("loopWithCall " + loopWithCall(50));
      System.out.println("manyLocals " + manyLocals(30));
      System.out.println("whileNested " + whileNested(300));
      System.out.println("doSwitch " + doSwitch(40));
      int[] b = {9, 8, 7, 1, 2, 3, 6, 5, 4, 0};
      System.out.println("bubble " + bubble(b) + " " + b[0] + b[1] + b[2] + b[9]);
      System.out.println("finallies " + finallies(10));
    }
  }
}
