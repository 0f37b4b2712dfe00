// Classes whose static initialisers fail, named by compiled code (an array
// of them, a field of theirs) before the program first uses them: each is
// initialised when the program uses it, not when a method naming it is
// compiled, and its failure reaches the program there. Classes that only
// fill constant tables work as before.
public class Main {
  static class OutOfBounds {
    static int[] table = new int[2];
    static int value;
    static {
      table[5] = 1;
      value = 3;
    }
  }

  static class NegativeSize {
    static int size = -1;
    static int[] table = new int[size];
    static int value = 4;
  }

  static class NullTable {
    static int[] table;
    static int value = table.length;
  }

  static class Tables {
    static final int[] NUMBERS = {1, 2, 3};
    static final String[] NAMES = {"a", null, "c"};
    static final long[] LONGS = {1L << 40, -1L};
  }

  static int sink;

  static Object arrays(int kind) {
    switch (kind) {
      case 0: return new OutOfBounds[1];
      case 1: return new NegativeSize[1];
      case 2: return new NullTable[1];
      default: return new Tables[1];
    }
  }

  static String use(int kind) {
    try {
      switch (kind) {
        case 0: return "value " + OutOfBounds.value;
        case 1: return "value " + NegativeSize.value;
        case 2: return "value " + NullTable.value;
        default: return "tables " + Tables.NUMBERS[2] + " " + Tables.NAMES[0] + Tables.NAMES[1] + Tables.NAMES[2] + " "
            + Tables.LONGS[0] + " " + Tables.LONGS[1];
      }
    } catch (ExceptionInInitializerError e) {
      return "ExceptionInInitializerError: " + e.getCause().getClass().getName();
    } catch (NoClassDefFoundError e) {
      return "NoClassDefFoundError";
    }
  }

  public static void main(String[] args) {
    for (int kind = 0; kind < 4; kind++) sink += arrays(kind) != null ? 1 : 0;
    for (int round = 0; round < 2; round++)
      for (int kind = 0; kind < 4; kind++) System.out.println(kind + ": " + use(kind));
  }
}
