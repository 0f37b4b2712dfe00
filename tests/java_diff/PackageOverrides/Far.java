package pb;

public class Far extends pa.Mid {
  public int id() { return 7; }
}
