// Exception handling as the class library's compiler emits it for old
// targets: finally clauses as jsr subroutines, ranges that share a start,
// a range over a jsr alone, handlers inside enclosing ranges or inside
// their own.
class TryShapes {
  // A try/catch nested in a try/catch/finally.
  static int nested(int x) {
    int n = 0;
    try {
      try {
        x = 10 / x;
      } catch (ArithmeticException e) {
        x = -1;
      }
      x = 100 / (x + 1);
    } catch (RuntimeException e) {
      x = -2;
    } finally {
      n++;
    }
    return x + n;
  }

  // Two try statements one after the other, each with its own handler.
  static int adjacent(int a, int b) {
    int r = 0;
    try {
      r = a / b;
    } catch (ArithmeticException e) {
      r = -1;
    }
    try {
      r = r / a;
    } catch (ArithmeticException e) {
      r = -2;
    }
    return r;
  }

  // A return from inside try/finally runs the finally first.
  static int returnThroughFinally(int[] t, int i) {
    try {
      return t[i];
    } finally {
      t[0] = 0;
    }
  }

  // The catch-all that releases the monitor protects its own monitorexit.
  static int locked(Object lock, int[] t) {
    synchronized (lock) {
      return t[0];
    }
  }
}
