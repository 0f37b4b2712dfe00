// A handler reads a local that its protected block stores after a
// division that throws: the handler must see the value from before.
public class Main {
  static int run(int[] a) {
    int count = 0, last = -1;
    for (int i = 0; i < a.length; i++) {
      try {
        count += a[i] / (i % 4);
        last = i;
      } catch (ArithmeticException e) {
        count += 1000 * (last + 2);
      }
    }
    return count;
  }

  public static void main(String[] args) {
    for (int round = 0; round < 3; round++) System.out.println(run(new int[] {4, 8, 12, 16, 20, 24, 28}));
  }
}
