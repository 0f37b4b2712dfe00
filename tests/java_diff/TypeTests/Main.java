// Sequences of instanceof, checkcast and null tests on one object: a fresh
// allocation, a parameter and a field, with the later test after an if,
// inside a try or in a handler. Each shape is its own method (the compiler
// sees it alone); each is run on every kind of object and prints what it
// saw: the tests' answers, "CCE" for a ClassCastException, "NPE" for a
// NullPointerException.
public class Main {
    static class A { public String toString() { return "A"; } }
    static class C extends A { public String toString() { return "C"; } }
    interface I { }
    static class B implements I { public String toString() { return "B"; } }
    static final class F { public String toString() { return "F"; } }

    Object field;
    static Object staticField;

    // ---- A fresh object (the local holds a new B), tested twice ----

    // instanceof, then a failing cast in a later block (instance method).
    Object freshInstanceOfThenCast() {
        Object x = new B();
        if (x instanceof A) return null;
        Object y = (A) x;
        return y;
    }

    // A successful cast, then a failing one inside a try.
    static String freshCastThenCastInTry(int unused) {
        Object x = new B();
        B b = (B) x;
        try {
            A a = (A) x;
            return "no exception " + a;
        } catch (ClassCastException e) {
            return "CCE after " + b;
        }
    }

    // instanceof printed, then a failing cast inside a try.
    static String freshInstanceOfThenCastInTry(int unused) {
        Object x = new B();
        String s = "" + (x instanceof A);
        try {
            A a = (A) x;
            return s + " no exception " + a;
        } catch (ClassCastException e) {
            return s + " CCE";
        }
    }

    // The same in a method without arguments.
    static String freshNoArguments() {
        Object x = new B();
        String s = "" + (x instanceof A);
        try {
            A a = (A) x;
            return s + " no exception " + a;
        } catch (ClassCastException e) {
            return s + " CCE";
        }
    }

    // Both tests against the same class: the second may reuse the first.
    static String freshSameClassTwice(int k) {
        Object x = k > 0 ? (Object) new C() : (Object) new B();
        String s = "" + (x instanceof A);
        if (k > 1) s += " k>1";
        try {
            A a = (A) x;
            s += " " + a;
        } catch (ClassCastException e) {
            s += " CCE";
        }
        return s + " " + (x instanceof A);
    }

    // A failing cast, then instanceof in the handler.
    static String freshCastThenInstanceOfInHandler(int unused) {
        Object x = new B();
        try {
            A a = (A) x;
            return "no exception " + a;
        } catch (ClassCastException e) {
            return "CCE " + (x instanceof A) + " " + (x instanceof I) + " " + (x instanceof B);
        }
    }

    // A final class, tested by class alone, then an interface.
    static String freshFinalThenInterface(int unused) {
        Object x = new F();
        String s = (x instanceof F) + " " + (x instanceof I);
        try {
            I i = (I) x;
            s += " no exception " + i;
        } catch (ClassCastException e) {
            s += " CCE";
        }
        F f = (F) x;
        return s + " " + f;
    }

    // ---- A parameter ----

    static String paramInstanceOfThenCast(Object x) {
        String s = "";
        if (x instanceof A) s += "A ";
        if (x instanceof I) s += "I ";
        try {
            A a = (A) x;
            s += "cast " + a;
        } catch (ClassCastException e) {
            s += "CCE";
        }
        return s;
    }

    static String paramCastThenCast(int k, Object x) {
        String s = "";
        try {
            Object o = (Object) x;
            I i = (I) o;
            s += "I " + i + " ";
        } catch (ClassCastException e) {
            s += "CCE-I ";
        }
        if (k > 0) {
            try {
                C c = (C) x;
                s += "C " + c;
            } catch (ClassCastException e) {
                s += "CCE-C";
            }
        }
        return s;
    }

    static String paramNullThenCast(Object x) {
        if (x == null) {
            A a = (A) x;  // a null passes every cast
            return "null cast " + a + " " + (x instanceof A);
        }
        try {
            F f = (F) x;
            return "F " + f;
        } catch (ClassCastException e) {
            return "CCE " + (x instanceof F);
        }
    }

    // A cast, then a field read of the cast object (the null check after it).
    static String paramCastThenUse(Object x) {
        try {
            A a = (A) x;
            return "cast " + a.toString();
        } catch (ClassCastException e) {
            return "CCE";
        } catch (NullPointerException e) {
            return "NPE";
        }
    }

    // ---- A field ----

    String fieldInstanceOfThenCast() {
        Object x = field;
        String s = "" + (x instanceof B);
        try {
            A a = (A) field;
            s += " " + a;
        } catch (ClassCastException e) {
            s += " CCE " + (field instanceof A);
        }
        return s;
    }

    static String staticFieldCastInLoop(int n) {
        String s = "";
        for (int i = 0; i < n; i++) {
            try {
                Object o = staticField;
                if (o instanceof I) s += "I";
                A a = (A) o;
                s += (a == null ? "n" : "a");
            } catch (ClassCastException e) {
                s += "x";
            }
        }
        return s;
    }

    // An object replaced between the tests.
    static String replacedBetweenTests(int k) {
        Object x = new B();
        String s = "" + (x instanceof A);
        if (k > 0) x = new C();
        try {
            A a = (A) x;
            s += " " + a;
        } catch (ClassCastException e) {
            s += " CCE";
        }
        return s;
    }

    // Arrays: element types and Object[] against String[].
    static String arrays(Object x) {
        String s = (x instanceof Object[]) + " " + (x instanceof String[]) + " " + (x instanceof int[]);
        try {
            Object[] a = (Object[]) x;
            s += " Object[" + a.length + "]";
            String[] t = (String[]) x;
            s += " String[" + t.length + "]";
        } catch (ClassCastException e) {
            s += " CCE";
        } catch (NullPointerException e) {
            s += " NPE";
        }
        return s;
    }

    static String safe(Object o) { return o == null ? "null" : o.toString(); }

    public static void main(String[] args) {
        Main m = new Main();
        try {
            System.out.println("freshInstanceOfThenCast " + safe(m.freshInstanceOfThenCast()));
        } catch (ClassCastException e) {
            System.out.println("freshInstanceOfThenCast CCE");
        }
        System.out.println("freshCastThenCastInTry " + freshCastThenCastInTry(1));
        System.out.println("freshInstanceOfThenCastInTry " + freshInstanceOfThenCastInTry(1));
        System.out.println("freshNoArguments " + freshNoArguments());
        for (int k = 0; k < 3; k++) System.out.println("freshSameClassTwice " + k + " " + freshSameClassTwice(k));
        System.out.println("freshCastThenInstanceOfInHandler " + freshCastThenInstanceOfInHandler(1));
        System.out.println("freshFinalThenInterface " + freshFinalThenInterface(1));

        Object[] values = {new A(), new B(), new C(), new F(), null, "s", new String[2], new Object[3], new int[1]};
        for (int i = 0; i < values.length; i++) {
            Object v = values[i];
            String name = v instanceof Object[] ? "array" : v instanceof int[] ? "int[]" : safe(v);
            System.out.println(name + ": " + paramInstanceOfThenCast(v) + " | " + paramCastThenCast(1, v) + " | "
                               + paramCastThenCast(0, v) + " | " + paramNullThenCast(v) + " | "
                               + paramCastThenUse(v) + " | " + arrays(v));
            m.field = v;
            staticField = v;
            System.out.println("  field " + m.fieldInstanceOfThenCast() + " | loop " + staticFieldCastInLoop(3));
        }
        System.out.println("replacedBetweenTests " + replacedBetweenTests(0) + " | " + replacedBetweenTests(1));
    }
}
