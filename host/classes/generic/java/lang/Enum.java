package java.lang;

import java.util.Hashtable;
import java.util.Vector;

/**
 * The base of enum types, compiled apart from the rest of the library as
 * Java 5 source (class version 49): javac accepts enum declarations only
 * against an Enum that carries its type parameter. Each constant registers
 * itself with its enum class as it is made, so valueOf can find constants by
 * name without reflection.
 */
public abstract class Enum<E extends Enum<E>> implements Comparable, java.io.Serializable {
    private final String name;
    private final int ordinal;

    private static Hashtable constantsByClass;

    protected Enum(String name, int ordinal) {
        this.name = name;
        this.ordinal = ordinal;
        register(getDeclaringClass(), this);
    }

    private static synchronized void register(Class c, Enum e) {
        if (constantsByClass == null) {
            constantsByClass = new Hashtable();
        }
        Vector v = (Vector) constantsByClass.get(c);
        if (v == null) {
            v = new Vector();
            constantsByClass.put(c, v);
        }
        v.addElement(e);
    }

    public final String name() {
        return name;
    }

    public final int ordinal() {
        return ordinal;
    }

    public String toString() {
        return name;
    }

    public final boolean equals(Object other) {
        return this == other;
    }

    public final int hashCode() {
        return super.hashCode();
    }

    protected final Object clone() throws CloneNotSupportedException {
        throw new CloneNotSupportedException();
    }

    public final int compareTo(Object o) {
        Enum other = (Enum) o;
        if (getDeclaringClass() != other.getDeclaringClass()) {
            throw new ClassCastException();
        }
        return ordinal - other.ordinal;
    }

    /** The enum class; a constant with a body is an instance of a subclass of it. */
    public final Class getDeclaringClass() {
        Class c = getClass();
        Class s = c.getSuperclass();
        return s == Enum.class ? c : s;
    }

    public static Enum valueOf(Class enumType, String name) {
        if (name == null) {
            throw new NullPointerException("Name is null");
        }
        Vector v;
        synchronized (Enum.class) {
            v = constantsByClass == null ? null : (Vector) constantsByClass.get(enumType);
        }
        if (v != null) {
            for (int i = 0; i < v.size(); i++) {
                Enum e = (Enum) v.elementAt(i);
                if (e.name.equals(name)) {
                    return e;
                }
            }
        }
        throw new IllegalArgumentException("No enum constant " + enumType.getName() + "." + name);
    }
}
