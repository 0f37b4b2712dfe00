package pa;

// Overrides Base.id and makes it public, so that subclasses anywhere
// override it through Mid.
public class Mid extends Base {
  public int id() { return 6; }
}
