// Runs under the test compiler library: each step makes the VM reach one of
// the library's hooks or natives, which report on standard output.
public class Main {
    static int field = 21;

    static native int twice(int x);

    static native String greet(String who);

    static int target(int x) {
        return x + 1;
    }

    public static void main(String[] args) {
        System.out.println("main starts");
        System.out.println("target " + target(41));
        System.out.println("twice " + twice(field));
        System.out.println("greet " + greet("vm"));
        try {
            throw new RuntimeException("trace");
        } catch (RuntimeException e) {
            e.printStackTrace(System.out);
        }
        System.out.println("compileClass " + Compiler.compileClass(Main.class));
        Compiler.command(Main.class);
        Compiler.disable();
        Compiler.enable();
        System.out.println("main ends");
    }
}
