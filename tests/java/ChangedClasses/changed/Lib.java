// The library the program runs against: twice, half and the field size
// are gone, flag became static, become an instance method, and Lib no
// longer implements Api.
public class Lib {
  public static int count = 10;
  public static int flag = 30;

  public int negate(int x) { return -x; }

  public int api(int x) { return x + 100; }

  public int become(int x) { return x; }
}
