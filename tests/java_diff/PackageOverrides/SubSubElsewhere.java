package pb;

// Overrides Sub.id only.
public class SubSubElsewhere extends Sub {
  public int id() { return 5; }
}
