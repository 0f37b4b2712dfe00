package java.util;

/** A set over the keys of a HashMap, so it iterates in the same order. */
public class HashSet extends AbstractSet implements Set, Cloneable, java.io.Serializable {
    private HashMap map;

    private static final Object PRESENT = new Object();

    public HashSet() {
        map = new HashMap();
    }

    public HashSet(int initialCapacity) {
        map = new HashMap(initialCapacity);
    }

    public HashSet(Collection c) {
        map = new HashMap(Math.max((int) (c.size() / .75f) + 1, 16));
        addAll(c);
    }

    public Iterator iterator() {
        return map.keySet().iterator();
    }

    public int size() {
        return map.size();
    }

    public boolean contains(Object o) {
        return map.containsKey(o);
    }

    public boolean add(Object o) {
        return map.put(o, PRESENT) == null;
    }

    public boolean remove(Object o) {
        return map.remove(o) == PRESENT;
    }

    public void clear() {
        map.clear();
    }
}
