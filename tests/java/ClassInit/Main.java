// Class initialisation order: superclass before subclass, triggered by
// new, getstatic, putstatic and invokestatic only; not by a compile-time
// constant, by a subclass reference to an inherited static, by an array
// type, or by a class literal's use as a value; an initialiser that fails
// leaves its class unusable.
public class Main {
    static StringBuffer order = new StringBuffer();

    static void note(String s) {
        order.append(s).append(' ');
    }

    static class Base {
        static int baseValue = init("Base");

        static int init(String s) {
            note(s);
            return 1;
        }

        static int baseStatic() {
            return 5;
        }
    }

    static class Derived extends Base {
        static int derivedValue = Base.init("Derived");
    }

    static class Constants {
        static final int CONSTANT = 99;
        static final String TEXT = "text";
        static int notConstant = Base.init("Constants");
    }

    static class Getter {
        static int value = Base.init("Getter");
    }

    static class Putter {
        static int value;

        static {
            note("Putter");
        }
    }

    static class Invoked {
        static {
            note("Invoked");
        }

        static int call() {
            return 3;
        }
    }

    static class Created {
        static {
            note("Created");
        }
    }

    static class Cyclic {
        static int a = CyclicHelper.b + 1;
    }

    static class CyclicHelper {
        static int b = Cyclic.a + 10;
    }

    static class Failing {
        static int value = 1 / zero();

        static int zero() {
            note("Failing");
            return 0;
        }
    }

    interface WithConstant {
        int ANSWER = 42;
    }

    static class Implementor implements WithConstant {
        static {
            note("Implementor");
        }
    }

    public static void main(String[] args) {
        note("main");
        int c = Constants.CONSTANT;
        String t = Constants.TEXT;
        note("constant:" + c + "," + t);
        int inherited = Derived.baseValue;
        note("inherited:" + inherited);
        Derived[] arr = new Derived[3];
        note("array:" + arr.length);
        new Derived();
        note("derived-made");
        int g = Getter.value;
        note("got:" + g);
        Putter.value = 4;
        note("put");
        int r = Invoked.call();
        note("called:" + r);
        new Created();
        new Created();
        note("created-twice");
        note("answer:" + Implementor.ANSWER);
        new Implementor();
        note("cyclic:" + Cyclic.a + "," + CyclicHelper.b);
        System.out.println(order);
        order.setLength(0);
        for (int i = 0; i < 2; i++) {
            try {
                note("value:" + Failing.value);
            } catch (ExceptionInInitializerError e) {
                note("EIIE:" + e.getClass().getName());
            } catch (NoClassDefFoundError e) {
                note("NCDFE");
            }
        }
        System.out.println(order);
        System.out.println("base static " + Base.baseStatic() + " " + Base.baseValue + " " + Constants.notConstant);
        // Arrays of a class, of any dimension, leave it uninitialised.
        order.setLength(0);
        Cell[][] grid = new Cell[2][3];
        Cell[] row = new Cell[4];
        note("grid:" + grid[1].length + "," + row.length);
        new Cell();
        note("cell-made");
        System.out.println(order);
    }

    static class Cell {
        static int id = Base.init("Cell");
    }
}
