package pa;

// id is package-private: only classes of this package override it.
public class Base {
  int id() { return 1; }

  public int callId() { return id(); }

  protected int prot() { return 10; }

  public int callProt() { return prot(); }

  public static int idOf(Base b) { return b.id(); }
}
