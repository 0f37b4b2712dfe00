package pb;

public class FinElsewhere extends pa.Fin {
  public int f() { return 2; }
}
