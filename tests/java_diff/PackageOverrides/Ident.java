package pb;

public interface Ident {
  int id();
}
