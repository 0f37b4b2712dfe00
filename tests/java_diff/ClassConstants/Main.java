// Class constants (X.class, which class files of version 49 and later load
// with ldc): each is the class object the VM resolves, the same every time;
// loading one initialises nothing.
public class Main {
  static class Lazy {
    static int value = 7;
    static {
      System.out.println("Lazy initialised");
    }
  }

  interface Shape {}

  static class Box implements Shape {}

  static Class constantOf(int kind) {
    switch (kind) {
      case 0: return Main.class;
      case 1: return Lazy.class;
      case 2: return Shape.class;
      case 3: return Box.class;
      case 4: return int[].class;
      case 5: return String[][].class;
      case 6: return Runnable.class;
      default: return Object.class;
    }
  }

  static int lockedCount;

  static void lockOnClass() {
    synchronized (Box.class) {
      lockedCount++;
    }
  }

  public static void main(String[] args) {
    for (int kind = 0; kind < 8; kind++) {
      Class c = constantOf(kind);
      System.out.println(c.getName() + " same=" + (c == constantOf(kind)) + " interface=" + c.isInterface()
          + " array=" + c.isArray());
    }
    System.out.println("Box.class is the class of a Box: " + (Box.class == new Box().getClass()));
    System.out.println("a Box is a Shape: " + Shape.class.isInstance(new Box()));
    System.out.println("Shape from Box: " + Shape.class.isAssignableFrom(Box.class));
    System.out.println("Box superclass: " + Box.class.getSuperclass().getName());
    System.out.println("int[] elements: " + int[].class.getComponentType().getName());
    for (int i = 0; i < 3; i++) lockOnClass();
    System.out.println("locked " + lockedCount + " times");
    System.out.println("before Lazy.value");
    System.out.println("Lazy.value = " + Lazy.value);
  }
}
