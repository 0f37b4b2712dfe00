// A program run against a library that changed after it was compiled: each
// link error is raised where the program reaches the changed member, and
// the handler around it, in the same method, catches it. Null passes a
// cast to a missing class and is no instance of it.
public class Main {
  // A resolution error says what it could not find; the other errors are
  // told by their class (compiled code raises them without a message).
  static String name(Throwable e) {
    String n = e.getClass().getName();
    boolean says = e instanceof NoSuchMethodError || e instanceof NoSuchFieldError
        || e instanceof NoClassDefFoundError;
    return says ? n + ": " + e.getMessage() : n;
  }

  static int sink;

  static String reach(int kind, Lib lib) {
    try {
      switch (kind) {
        case 0: sink = Lib.twice(4); break;
        case 1: sink = lib.half(4); break;
        case 2: sink = lib.size; break;
        case 3: lib.size = 5; break;
        case 4: sink = lib.flag; break;
        case 5: sink = Lib.become(3); break;
        case 6: sink = Gone.value; break;
        case 7: sink = Gone.make(); break;
        case 8: sink = new Gone().field; break;
        case 9: sink = new Gone[2].length; break;
        case 10: sink = new Gone[2][3].length; break;
        case 11: sink = ((Api) (Object) lib).api(1); break;
        default: sink = lib.negate(4) + Lib.count; break;
      }
      return "ran, " + sink;
    } catch (LinkageError e) {
      return "caught " + name(e);
    } catch (ClassCastException e) {
      return "caught " + name(e);
    }
  }

  // The error leaves a method without a handler for it and is caught by
  // its caller.
  static int uncaught(Lib lib) {
    return lib.half(8);
  }

  static String caller(Lib lib) {
    try {
      return "ran, " + uncaught(lib);
    } catch (NoSuchMethodError e) {
      return "caller caught " + name(e);
    }
  }

  // Nothing is raised until the changed member is reached.
  static String late(int n, Lib lib) {
    StringBuffer b = new StringBuffer();
    try {
      for (int i = 0; i < n; i++) {
        b.append(i).append(' ');
        if (i == n - 1) sink = lib.half(i);
      }
    } catch (NoSuchMethodError e) {
      b.append("then caught ").append(name(e));
    }
    return b.toString();
  }

  static String typeTests(Object o) {
    StringBuffer b = new StringBuffer();
    try {
      Gone g = (Gone) o;
      b.append("cast passed ").append(g == null);
    } catch (NoClassDefFoundError e) {
      b.append("cast raised ").append(name(e));
    }
    try {
      boolean is = o instanceof Gone;
      b.append(", instanceof ").append(is);
    } catch (NoClassDefFoundError e) {
      b.append(", instanceof raised ").append(name(e));
    }
    return b.toString();
  }

  public static void main(String[] args) {
    Lib lib = new Lib();
    for (int round = 0; round < 2; round++) {
      for (int kind = 0; kind <= 12; kind++) System.out.println(kind + ": " + reach(kind, lib));
      System.out.println(caller(lib));
      System.out.println(late(3, lib));
      System.out.println("null: " + typeTests(null));
      System.out.println("object: " + typeTests("text"));
    }
  }
}
