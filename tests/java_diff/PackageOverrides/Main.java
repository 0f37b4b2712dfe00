// Virtual calls across packages: a package-private method is overridden
// only from its own package (or through a public override there), in the
// interpreter and in compiled code, whatever classes are loaded.
import pa.Base;
import pb.Sub;

public class Main {
  static void show(String name, Base b) {
    System.out.println(name + ": callId " + b.callId() + ", idOf " + Base.idOf(b) + ", callProt " + b.callProt());
  }

  public static void main(String[] args) {
    // Base alone first, while no subclass is loaded.
    show("Base", new Base());
    show("Sub", new Sub());
    show("SubSub", new pa.SubSub());
    show("SubSubElsewhere", new pb.SubSubElsewhere());
    show("Mid", new pa.Mid());
    show("Far", new pb.Far());
    show("Impl", new pb.Impl());
    System.out.println("Sub.id: " + Sub.idOf(new Sub()) + " " + Sub.idOf(new pa.SubSub()) + " "
        + Sub.idOf(new pb.SubSubElsewhere()));
    System.out.println("Ident.id: " + pb.Impl.viaInterface(new pb.Impl()));
    System.out.println("Fin: " + new pa.Fin().callF() + " " + new pb.FinElsewhere().callF() + " "
        + new pb.FinElsewhere().f());
    show("Base again", new Base());
  }
}
