public interface Api {
  int api(int x);
}
