// Allocation and throwing in compiled code when the VM cannot give the
// memory: each failure is raised at its allocation, with a stack trace that
// names the allocating method and its line, and the program goes on.
public class Main {
  static final int TOO_LONG = 1 << 27;  // beyond the VM's array length limit

  static Object tooLong(int kind, int n) {
    switch (kind) {
      case 0: return new int[n];
      case 1: return new long[n];
      case 2: return new Object[n];
      case 3: return new int[n][1];
      case 4: return new long[2][n];
      case 5: return new Object[n][];
      case 6: return new String[1][n][];
      default: return new byte[1][1][n];
    }
  }

  // Every array the heap holds while memory is exhausted, in pieces small
  // enough that a stale reference to one of them keeps little alive. The
  // holder itself lives as long as the program.
  static final Object[] hold = new Object[65536];
  static int held;

  static void exhaust() {
    held = 0;
    // Passes repeat until one finds no room: a collection may free garbage.
    for (int before = -1; held > before && held < hold.length;) {
      before = held;
      for (int size = 4096; size >= 0 && held < hold.length; size = size == 0 ? -1 : size / 2) {
        try {
          while (held < hold.length) hold[held++] = new Object[size];
        } catch (OutOfMemoryError e) { held--; }
      }
      try {
        while (held < hold.length) hold[held++] = new Object();
      } catch (OutOfMemoryError e) { held--; }
    }
  }

  static void release() {
    while (held > 0) hold[--held] = null;
  }

  static Object allocate(int kind, int n) {
    switch (kind) {
      case 0: return new Object();
      case 1: return new Main();
      case 2: return new int[n];
      case 3: return new Object[n];
      case 4: return new int[n][n];
      case 5: return new long[n][n];
      default: return new Object[n][n][];
    }
  }

  int field;
  static Main nobody;
  static int zero;

  static int fail(int kind, Object o) {
    switch (kind) {
      case 0: return nobody.field;
      case 1: return new int[200][200].length;
      case 2: return 1 / zero;
      case 3: return ((String) o).length();
      case 4: { Object[] a = new String[1]; a[0] = o; return 0; }
      case 5: return new int[zero - 1].length;
      default: throw new IllegalStateException();
    }
  }

  public static void main(String[] args) {
    for (int kind = 0; kind < 8; kind++) {
      try {
        tooLong(kind, TOO_LONG);
        System.out.println("allocated");
      } catch (OutOfMemoryError e) {
        e.printStackTrace(System.out);
      }
    }

    // With memory exhausted, an allocation ends cleanly: with OutOfMemoryError,
    // or in a cell a collection freed meanwhile (which of the two varies from
    // run to run). A failing operation raises its own exception when there
    // is room for it, else OutOfMemoryError.
    for (int kind = 0; kind < 7; kind++) {
      String result;
      exhaust();
      try {
        allocate(kind, 200);
        release();
        result = "done";
      } catch (OutOfMemoryError e) {
        release();
        result = "done";
      }
      System.out.println("allocation " + kind + ": " + result);
    }
    Object text = new Object();
    for (int kind = 0; kind < 7; kind++) {
      String result;
      exhaust();
      try {
        fail(kind, text);
        release();
        result = "no exception";
      } catch (OutOfMemoryError e) {
        release();
        result = "raised";
      } catch (RuntimeException e) {
        release();
        result = "raised";
      }
      System.out.println("failure " + kind + ": " + result);
    }
  }
}
