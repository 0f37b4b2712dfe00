package java.lang;

/** The VM's handle on the just-in-time compiler; without one every call does nothing. */
public final class Compiler {
    private Compiler() {
    }

    public static native boolean compileClass(Class clazz);

    public static native boolean compileClasses(String string);

    public static native Object command(Object any);

    public static native void enable();

    public static native void disable();
}
