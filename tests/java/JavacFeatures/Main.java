import java.util.ArrayList;
import java.util.HashMap;

// What javac (Java 8 source) emits for modern features, against this
// library: StringBuilder concatenation, boxing and unboxing through the
// valueOf caches, enums (values, valueOf, ordinal, switch through the
// ordinal map, constants with bodies), for-each over arrays and Iterables.
public class Main {
    enum Planet {
        MERCURY(1), VENUS(2), EARTH(3) {
            @Override
            public String toString() {
                return "home";
            }
        };

        final int order;

        Planet(int order) {
            this.order = order;
        }
    }

    interface Shape {
        int area();
    }

    static String describe(Planet p) {
        switch (p) {
            case MERCURY: return "hot";
            case EARTH: return "just right";
            default: return "cloudy";
        }
    }

    static int sum(Integer... values) {
        int s = 0;
        for (Integer v : values) {
            s += v;
        }
        return s;
    }

    public static void main(String[] args) {
        StringBuilder sb = new StringBuilder();
        sb.append(1).append('-').append(2L).append('-').append(true).append('-').append("x").append((Object) null);
        sb.insert(0, "[").append(']').reverse().reverse();
        System.out.println(sb + " " + sb.length() + " " + sb.indexOf("true") + " " + sb.charAt(1));
        int n = 41;
        String s = "n=" + n + ", next=" + (n + 1) + ", c=" + 'c' + ", l=" + 5L + ", b=" + false + ", o=" + null;
        System.out.println(s);

        Integer a = 127;
        Integer b = 127;
        Integer big1 = 1000;
        Integer big2 = 1000;
        Long l = 5L;
        Character ch = 'q';
        Boolean flag = true;
        Short sh = (short) -3;
        Byte by = (byte) 7;
        System.out.println("cache " + (a == b) + " " + (big1 == big2) + " " + big1.equals(big2) + " "
                + (Integer.valueOf(-128) == Integer.valueOf(-128)) + " " + (Long.valueOf(127L) == Long.valueOf(127L)));
        int unboxed = a + big1;
        long lsum = l + unboxed;
        System.out.println("unboxed " + unboxed + " " + lsum + " " + (char) (ch + 1) + " " + !flag + " " + (sh + by)
                + " " + sum(1, 2, 3, 4) + " " + sum());

        for (Planet p : Planet.values()) {
            System.out.println(p + " " + p.name() + " " + p.ordinal() + " " + p.order + " " + describe(p) + " "
                    + (p.getDeclaringClass() == Planet.class) + " " + p.compareTo(Planet.VENUS));
        }
        System.out.println(Planet.valueOf("VENUS") + " " + (Planet.valueOf("EARTH") == Planet.EARTH) + " "
                + Planet.values().length + " " + (Planet.values() != Planet.values()));
        try {
            Planet.valueOf("PLUTO");
        } catch (IllegalArgumentException e) {
            System.out.println("no PLUTO");
        }

        int[] squares = new int[6];
        int idx = 0;
        for (int i : new int[] {0, 1, 2, 3, 4, 5}) {
            squares[idx++] = i * i;
        }
        long total = 0;
        for (int sq : squares) {
            total += sq;
        }
        String joined = "";
        for (String w : new String[] {"for", "each"}) {
            joined += w;
        }
        System.out.println("for-each " + total + " " + joined);

        ArrayList list = new ArrayList();
        list.add("x");
        list.add(3);
        list.add('c');
        StringBuilder items = new StringBuilder();
        for (Object o : list) {
            items.append(o).append('/');
        }
        HashMap map = new HashMap();
        map.put("one", 1);
        map.put("two", 2);
        int fromMap = (Integer) map.get("one") + (Integer) map.get("two");
        System.out.println("iterable " + items + " " + fromMap);

        Shape square = new Shape() {
            public int area() {
                return 16;
            }
        };
        System.out.println("anonymous " + square.area() + " " + (square instanceof Shape));
        double d = 0.1 + 0.2;
        float f = 1.0f / 3;
        System.out.println("floats " + d + " " + f + " " + (float) d + " " + 100.0 + " " + 1e-4 + " " + 12345678.9);
    }
}
