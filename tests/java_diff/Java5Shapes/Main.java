// Java 5 shapes: calls through a subclass of another package into the
// class that declares the method, an enum with a switch, a generic class,
// for-each over an array literal, and boxing.
public class Main {
    enum Colour { RED, GREEN, BLUE; Colour next() { return values()[(ordinal() + 1) % 3]; } }

    static class Box<T> {
        private T item;
        Box(T item) { this.item = item; }
        T get() { return item; }
    }

    static int viaSub(int x) { return p.Sub.twice(x); }
    static int viaLeaf(int x) { return p.Leaf.cube(x) + p.Leaf.quad(x); }
    static int finalViaSub(p.Sub s, int x) { return s.inc(x); }

    static String colours() {
        StringBuilder s = new StringBuilder();
        for (Colour c : Colour.values()) {
            switch (c) {
                case RED: s.append("r"); break;
                case GREEN: s.append("g"); break;
                default: s.append("b");
            }
            s.append(c.next().name().charAt(0));
        }
        return s.toString();
    }

    static int boxes() {
        int sum = 0;
        for (int v : new int[] {3, -1, 40000, Integer.MIN_VALUE}) {
            Box<Integer> b = new Box<Integer>(v);
            Integer boxed = b.get();
            sum += boxed;
            Box<Integer> small = new Box<Integer>(v & 0x7f);
            if (small.get() == (Integer) (v & 0x7f)) sum++;
        }
        return sum;
    }

    static long longs() {
        long total = 0;
        for (Long l : new Long[] {1L, Long.MAX_VALUE, -5L}) total ^= l;
        Box<Double> d = new Box<Double>(2.5);
        return total + (long) (double) d.get();
    }

    public static void main(String[] args) {
        System.out.println("start");
        System.out.println(viaSub(21));
        System.out.println(viaLeaf(3) + " " + finalViaSub(new p.Sub(), 4));
        System.out.println(colours() + " " + Colour.valueOf("GREEN").ordinal());
        System.out.println(boxes() + " " + longs());
    }
}
