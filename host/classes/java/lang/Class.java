package java.lang;

/**
 * A loaded class. The VM's class block is the Class object itself, so this
 * class declares no instance fields and everything is answered natively.
 */
public final class Class implements java.io.Serializable {
    private Class() {
    }

    public native String getName();

    public static native Class forName(String className) throws ClassNotFoundException;

    public native Object newInstance() throws InstantiationException, IllegalAccessException;

    public native boolean isInstance(Object obj);

    public native boolean isAssignableFrom(Class cls);

    public native boolean isInterface();

    public native boolean isArray();

    public native boolean isPrimitive();

    public native Class getSuperclass();

    public native Class getComponentType();

    public native int getModifiers();

    public native boolean desiredAssertionStatus();

    /** The Class of a primitive type by its Java name ("int", "void", ...). */
    static native Class getPrimitiveClass(String name);

    public String toString() {
        if (isPrimitive()) {
            return getName();
        }
        return (isInterface() ? "interface " : "class ") + getName();
    }
}
