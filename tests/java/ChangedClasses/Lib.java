// The library as the program was compiled against it. The program runs
// against changed/Lib.java and without Gone.
public class Lib implements Api {
  public static int count = 1;
  public int size = 2;
  public int flag = 3;

  public static int twice(int x) { return 2 * x; }

  public int half(int x) { return x / 2; }

  public int negate(int x) { return -x; }

  public int api(int x) { return x + 1; }

  public static int become(int x) { return x; }
}
