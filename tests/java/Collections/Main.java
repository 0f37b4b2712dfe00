import java.util.ArrayList;
import java.util.Arrays;
import java.util.BitSet;
import java.util.Comparator;
import java.util.Enumeration;
import java.util.HashMap;
import java.util.Hashtable;
import java.util.Iterator;
import java.util.Random;
import java.util.Stack;
import java.util.Vector;

// The utility classes: Vector, Stack, Hashtable (its enumerators and growth),
// Random (the exact sequences Java defines for a seed), BitSet, Arrays.sort
// of every element type, ArrayList and HashMap.
public class Main {
    static void p(String s) {
        System.out.println(s);
    }

    static String err(Vector v, int kind, int index) {
        try {
            switch (kind) {
                case 0: return "elementAt " + v.elementAt(index);
                case 1: v.insertElementAt("i", index); return "inserted " + v;
                case 2: v.removeElementAt(index); return "removed " + v;
                default: v.setElementAt("s", index); return "set " + v;
            }
        } catch (ArrayIndexOutOfBoundsException e) {
            return "AIOOBE";
        }
    }

    static void vectors() {
        Vector v = new Vector(2);
        p("empty " + v + " " + v.size() + " " + v.capacity() + " " + v.isEmpty());
        for (int i = 0; i < 5; i++) {
            v.addElement("e" + i);
        }
        p(v + " size " + v.size() + " capacity " + v.capacity());
        v.insertElementAt("first", 0);
        v.removeElement("e2");
        v.removeElementAt(v.size() - 1);
        v.setElementAt("E1", 2);
        p(v + " " + v.indexOf("E1") + " " + v.indexOf("nope") + " " + v.contains("e3") + " " + v.firstElement()
                + " " + v.lastElement() + " " + v.lastIndexOf("first"));
        p(err(v, 0, 4) + " " + err(v, 0, -1) + " " + err(v, 1, 6) + " " + err(v, 2, 5) + " " + err(v, 3, 4));
        StringBuffer b = new StringBuffer();
        for (Enumeration e = v.elements(); e.hasMoreElements();) {
            b.append(e.nextElement()).append(';');
        }
        p("enumerated " + b);
        Vector inc = new Vector(3, 4);
        for (int i = 0; i < 8; i++) {
            inc.addElement(new Integer(i));
        }
        p("increment capacity " + inc.capacity());
        inc.ensureCapacity(5);
        p("ensure small " + inc.capacity());
        inc.ensureCapacity(30);
        p("ensure large " + inc.capacity());
        inc.setSize(3);
        inc.trimToSize();
        Object[] copy = new Object[3];
        inc.copyInto(copy);
        p("setSize/trim " + inc + " " + inc.capacity() + " " + copy[2]);
        Vector cl = (Vector) inc.clone();
        cl.addElement("more");
        p("clone " + inc.size() + " " + cl.size() + " " + cl.equals(inc) + " " + inc.equals(inc.clone()));

        Stack s = new Stack();
        s.push("a");
        s.push("b");
        s.push("c");
        p("stack " + s.peek() + " " + s.search("a") + " " + s.search("z") + " " + s.pop() + s.pop() + " " + s.empty());
        s.pop();
        try {
            s.pop();
        } catch (java.util.EmptyStackException e) {
            p("EmptyStackException " + s.empty());
        }
    }

    static void hashtables() {
        Hashtable h = new Hashtable(11);
        for (int i = 0; i < 20; i++) {
            h.put("k" + i, new Integer(i * i));
        }
        p("hashtable " + h.size() + " " + h.get("k7") + " " + h.get("k99") + " " + h.containsKey("k19")
                + " " + h.contains(new Integer(361)) + " " + h.remove("k3") + " " + h.remove("k3") + " " + h.size());
        p(h.toString());
        h.put("k5", "replaced");
        StringBuffer keys = new StringBuffer();
        for (Enumeration e = h.keys(); e.hasMoreElements();) {
            keys.append(e.nextElement()).append(' ');
        }
        p(keys.toString());
        int sum = 0;
        for (Enumeration e = h.elements(); e.hasMoreElements();) {
            Object o = e.nextElement();
            if (o instanceof Integer) {
                sum += ((Integer) o).intValue();
            }
        }
        p("sum " + sum);
        Enumeration empty = new Hashtable().keys();
        p("empty enumerator " + empty.hasMoreElements() + " " + empty.hasMoreElements());
        try {
            empty.nextElement();
        } catch (java.util.NoSuchElementException e) {
            p("NoSuchElementException");
        }
        // The default-sized table: only order-free facts, as its capacity is free to differ.
        Hashtable d = new Hashtable();
        for (int i = 0; i < 1000; i++) {
            d.put(new Integer(i), "v" + i);
        }
        int found = 0;
        for (int i = 0; i < 1000; i++) {
            if (("v" + i).equals(d.get(new Integer(i)))) {
                found++;
            }
        }
        int count = 0;
        for (Enumeration e = d.keys(); e.hasMoreElements(); e.nextElement()) {
            count++;
        }
        Hashtable c = (Hashtable) d.clone();
        d.clear();
        p("big " + found + " " + count + " " + d.size() + " " + c.size() + " " + c.get(new Integer(999)));
        try {
            h.put("null", null);
        } catch (NullPointerException e) {
            p("null value NPE");
        }
    }

    static void randoms() {
        long[] seeds = {42L, 0L, -1L, 0x123456789abcdefL};
        for (int i = 0; i < seeds.length; i++) {
            Random r = new Random(seeds[i]);
            StringBuffer b = new StringBuffer();
            b.append(r.nextInt()).append(' ').append(r.nextInt()).append(' ');
            b.append(r.nextInt(10)).append(' ').append(r.nextInt(16)).append(' ').append(r.nextInt(1000000007)).append(' ');
            b.append(r.nextInt(1 << 30)).append(' ').append(r.nextInt(Integer.MAX_VALUE)).append(' ');
            b.append(r.nextLong()).append(' ').append(r.nextBoolean()).append(' ').append(r.nextBoolean()).append(' ');
            b.append(Double.doubleToLongBits(r.nextDouble())).append(' ').append(Float.floatToIntBits(r.nextFloat()));
            b.append(' ').append((long) (r.nextGaussian() * 1e9)).append(' ').append((long) (r.nextGaussian() * 1e9));
            p("seed " + seeds[i] + ": " + b);
        }
        Random r = new Random(7);
        int[] hist = new int[6];
        for (int i = 0; i < 6000; i++) {
            hist[r.nextInt(6)]++;
        }
        p("histogram " + hist[0] + " " + hist[1] + " " + hist[2] + " " + hist[3] + " " + hist[4] + " " + hist[5]);
        byte[] bytes = new byte[7];
        r.setSeed(99);
        r.nextBytes(bytes);
        p("bytes " + Arrays.toString(bytes));
        r.setSeed(42);
        p("reseeded " + r.nextInt());
        try {
            r.nextInt(0);
        } catch (IllegalArgumentException e) {
            p("nextInt(0) IllegalArgumentException");
        }
    }

    static void bitsets() {
        BitSet a = new BitSet();
        BitSet b = new BitSet(100);
        for (int i = 0; i < 130; i += 3) {
            a.set(i);
        }
        for (int i = 0; i < 130; i += 5) {
            b.set(i);
        }
        p("bits " + a.cardinality() + " " + b.cardinality() + " " + a.length() + " " + a.size() + " " + b.size()
                + " " + a.get(129) + " " + a.get(128) + " " + a.get(1000) + " " + new BitSet().length());
        BitSet c = (BitSet) a.clone();
        c.and(b);
        p("and " + c);
        c = (BitSet) a.clone();
        c.xor(b);
        p("xor " + c.cardinality() + " or " + orOf(a, b).cardinality());
        c.clear(0);
        c.clear(5000);
        c.set(200);
        p("grown " + (c.size() >= 201) + " " + c.length() + " " + c.nextSetBit(130) + " " + a.nextClearBit(0)
                + " " + a.equals(a.clone()) + " " + a.equals(b) + " " + (a.hashCode() == ((BitSet) a.clone()).hashCode())
                + " " + new BitSet().hashCode() + " " + b.hashCode());
        try {
            a.set(-1);
        } catch (IndexOutOfBoundsException e) {
            p("set(-1) IndexOutOfBoundsException");
        }
    }

    static BitSet orOf(BitSet a, BitSet b) {
        BitSet c = (BitSet) a.clone();
        c.or(b);
        return c;
    }

    static void sorts() {
        int[] ia = {5, -1, Integer.MAX_VALUE, 0, Integer.MIN_VALUE, 5, 3, -7, 2, 2, 9, 8, 100, -100, 1};
        Arrays.sort(ia);
        p(Arrays.toString(ia));
        long[] la = {5L, Long.MIN_VALUE, -1L, Long.MAX_VALUE, 0L, 3L};
        Arrays.sort(la);
        p(Arrays.toString(la));
        short[] sa = {3, -3, Short.MAX_VALUE, Short.MIN_VALUE, 0};
        Arrays.sort(sa);
        p(Arrays.toString(sa));
        char[] ca = "sorting chars".toCharArray();
        Arrays.sort(ca);
        p("[" + new String(ca) + "]");
        byte[] ba = {1, -1, 127, -128, 0, 64};
        Arrays.sort(ba);
        p(Arrays.toString(ba));
        double[] da = {3.5, Double.NaN, -0.0, 0.0, -1.0, Double.POSITIVE_INFINITY, 0.0, -0.0, Double.NEGATIVE_INFINITY, 2.0, Double.NaN};
        Arrays.sort(da);
        p(Arrays.toString(da));
        float[] fa = {0.0f, -0.0f, Float.NaN, 1.5f, -2.5f, 0.0f};
        Arrays.sort(fa);
        p(Arrays.toString(fa));
        int[] big = new int[2000];
        Random r = new Random(1);
        for (int i = 0; i < big.length; i++) {
            big[i] = r.nextInt(500) - 250;
        }
        Arrays.sort(big, 100, 1900);
        boolean ordered = true;
        for (int i = 101; i < 1900; i++) {
            ordered &= big[i - 1] <= big[i];
        }
        p("range sorted " + ordered + " " + big[100] + " " + big[1899]);
        String[] words = {"pear", "Apple", "fig", "banana", "apple", "kiwi", "Fig", "date"};
        Arrays.sort(words);
        p(Arrays.toString(words));
        Object[] byLength = {"ccc", "a", "bb", "dd", "e", "fff", "g"};
        Arrays.sort(byLength, new Comparator() {
            public int compare(Object x, Object y) {
                return ((String) x).length() - ((String) y).length();
            }
        });
        p("stable " + Arrays.toString(byLength));
        Integer[] boxes = new Integer[50];
        for (int i = 0; i < boxes.length; i++) {
            boxes[i] = new Integer((i * 37) % 50);
        }
        Arrays.sort(boxes);
        p("boxes " + boxes[0] + " " + boxes[25] + " " + boxes[49]);
        int[] filled = new int[5];
        Arrays.fill(filled, 7);
        Arrays.fill(filled, 1, 3, -1);
        p("fill " + Arrays.toString(filled) + " " + Arrays.equals(filled, new int[] {7, -1, -1, 7, 7})
                + " " + Arrays.equals(new double[] {Double.NaN}, new double[] {Double.NaN})
                + " " + Arrays.equals(new double[] {0.0}, new double[] {-0.0}) + " " + Arrays.asList(words).indexOf("fig"));
        try {
            Arrays.sort(ia, 3, 2);
        } catch (IllegalArgumentException e) {
            p("sort(3, 2) IllegalArgumentException");
        }
        try {
            Arrays.fill(ia, -1, 2, 0);
        } catch (ArrayIndexOutOfBoundsException e) {
            p("fill(-1, 2) ArrayIndexOutOfBoundsException");
        }
    }

    static void lists() {
        ArrayList l = new ArrayList();
        for (int i = 0; i < 12; i++) {
            l.add(new Integer(i));
        }
        l.remove(0);
        l.remove(new Integer(5));
        l.add(0, "head");
        l.set(1, "one");
        p(l + " " + l.size() + " " + l.indexOf(new Integer(11)) + " " + l.contains("head"));
        int sum = 0;
        for (Iterator it = l.iterator(); it.hasNext();) {
            Object o = it.next();
            if (o instanceof Integer) {
                sum += ((Integer) o).intValue();
            } else {
                it.remove();
            }
        }
        p("sum " + sum + " " + l);
        try {
            l.get(10);
        } catch (IndexOutOfBoundsException e) {
            p("get(10) IndexOutOfBoundsException");
        }
        try {
            for (Iterator it = l.iterator(); it.hasNext();) {
                it.next();
                l.add("x");
            }
        } catch (java.util.ConcurrentModificationException e) {
            p("ConcurrentModificationException");
        }
        HashMap m = new HashMap();
        for (int i = 0; i < 40; i++) {
            m.put("key" + i, new Integer(i));
        }
        m.put(null, "null key");
        m.put("key7", "seven");
        m.remove("key8");
        p(m.size() + " " + m.get(null) + " " + m.get("key7") + " " + m.get("key8") + " " + m.containsKey("key39")
                + " " + m.containsValue(new Integer(39)));
        p(m.toString());
        HashMap ints = new HashMap();
        for (int i = 100; i > 0; i -= 7) {
            ints.put(new Integer(i), new Integer(i * 2));
        }
        p(ints.keySet() + " " + ints.values());
    }

    public static void main(String[] args) {
        vectors();
        hashtables();
        randoms();
        bitsets();
        sorts();
        lists();
    }
}
