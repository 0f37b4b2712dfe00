package pa;

// A final package-private method may be declared again in another package.
public class Fin {
  final int f() { return 1; }

  public int callF() { return f(); }
}
