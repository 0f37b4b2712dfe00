// Present when the program is compiled, missing when it runs.
public class Gone {
  public static int value = 5;

  public static int make() { return 6; }

  public int field;
}
