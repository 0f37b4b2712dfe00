package pa;

// Back in Base's package: overrides both Base.id and Sub.id.
public class SubSub extends pb.Sub {
  public int id() { return 3; }
}
