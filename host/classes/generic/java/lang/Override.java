package java.lang;

/** Marks a method meant to override one of a supertype; checked by the Java compiler only. */
public @interface Override {
}
