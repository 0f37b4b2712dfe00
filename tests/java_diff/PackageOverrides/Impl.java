package pb;

// Implements the interface with its own id; Base.id stays Base's.
public class Impl extends pa.Base implements Ident {
  public int id() { return 8; }

  public static int viaInterface(Ident i) { return i.id(); }
}
