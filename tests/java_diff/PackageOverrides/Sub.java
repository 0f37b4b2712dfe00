package pb;

// Another package: its id is a method of its own beside Base's, which it
// cannot override; prot it overrides.
public class Sub extends pa.Base {
  public int id() { return 2; }

  protected int prot() { return 20; }

  public static int idOf(Sub s) { return s.id(); }
}
