package java.util;

/**
 * A hash map without locking; null keys and values allowed. Power-of-two
 * tables, hashes spread by their high half, new entries at the end of their
 * bucket and order-keeping splits on growth: the iteration order is the
 * usual one for Java programs.
 */
public class HashMap implements Map, Cloneable, java.io.Serializable {
    private Node[] table;
    private int size;
    private int threshold;
    private final float loadFactor;
    private int modCount;

    public HashMap(int initialCapacity, float loadFactor) {
        if (initialCapacity < 0) {
            throw new IllegalArgumentException("Illegal initial capacity: " + initialCapacity);
        }
        if (loadFactor <= 0 || loadFactor != loadFactor) {
            throw new IllegalArgumentException("Illegal load factor: " + loadFactor);
        }
        this.loadFactor = loadFactor;
        int cap = 1;
        while (cap < initialCapacity && cap < (1 << 30)) {
            cap <<= 1;
        }
        this.threshold = cap;
        // The table is made on first use with threshold as its size.
    }

    public HashMap(int initialCapacity) {
        this(initialCapacity, 0.75f);
    }

    public HashMap() {
        this.loadFactor = 0.75f;
    }

    public HashMap(Map m) {
        this.loadFactor = 0.75f;
        int s = m.size();
        if (s > 0) {
            float ft = s / loadFactor + 1.0F;
            int t = ft < (float) (1 << 30) ? (int) ft : (1 << 30);
            int cap = 1;
            while (cap < t) {
                cap <<= 1;
            }
            threshold = cap;
        }
        for (Iterator it = m.entrySet().iterator(); it.hasNext();) {
            Map.Entry e = (Map.Entry) it.next();
            put(e.getKey(), e.getValue());
        }
    }

    static int hash(Object key) {
        int h;
        return (key == null) ? 0 : (h = key.hashCode()) ^ (h >>> 16);
    }

    static class Node implements Map.Entry {
        final int hash;
        final Object key;
        Object value;
        Node next;

        Node(int hash, Object key, Object value, Node next) {
            this.hash = hash;
            this.key = key;
            this.value = value;
            this.next = next;
        }

        public final Object getKey() {
            return key;
        }

        public final Object getValue() {
            return value;
        }

        public final Object setValue(Object newValue) {
            Object oldValue = value;
            value = newValue;
            return oldValue;
        }

        public final String toString() {
            return key + "=" + value;
        }

        public final int hashCode() {
            return (key == null ? 0 : key.hashCode()) ^ (value == null ? 0 : value.hashCode());
        }

        public final boolean equals(Object o) {
            if (o == this) {
                return true;
            }
            if (!(o instanceof Map.Entry)) {
                return false;
            }
            Map.Entry e = (Map.Entry) o;
            Object k = e.getKey();
            Object v = e.getValue();
            return (key == null ? k == null : key.equals(k)) && (value == null ? v == null : value.equals(v));
        }
    }

    public int size() {
        return size;
    }

    public boolean isEmpty() {
        return size == 0;
    }

    private Node getNode(Object key) {
        Node[] tab = table;
        if (tab == null) {
            return null;
        }
        int h = hash(key);
        for (Node e = tab[h & (tab.length - 1)]; e != null; e = e.next) {
            Object k = e.key;
            if (e.hash == h && (k == key || (key != null && key.equals(k)))) {
                return e;
            }
        }
        return null;
    }

    public Object get(Object key) {
        Node e = getNode(key);
        return e == null ? null : e.value;
    }

    public boolean containsKey(Object key) {
        return getNode(key) != null;
    }

    public Object put(Object key, Object value) {
        int h = hash(key);
        Node[] tab = table;
        if (tab == null) {
            tab = resize();
        }
        int i = h & (tab.length - 1);
        Node p = tab[i];
        if (p == null) {
            tab[i] = new Node(h, key, value, null);
        } else {
            for (;;) {
                Object k = p.key;
                if (p.hash == h && (k == key || (key != null && key.equals(k)))) {
                    Object old = p.value;
                    p.value = value;
                    return old;
                }
                if (p.next == null) {
                    p.next = new Node(h, key, value, null);
                    break;
                }
                p = p.next;
            }
        }
        modCount++;
        if (++size > threshold) {
            resize();
        }
        return null;
    }

    /** Makes the table or doubles it; each bucket splits into a low and a high list in order. */
    private Node[] resize() {
        Node[] oldTab = table;
        int oldCap = oldTab == null ? 0 : oldTab.length;
        int oldThr = threshold;
        int newCap;
        int newThr = 0;
        if (oldCap > 0) {
            if (oldCap >= (1 << 30)) {
                threshold = Integer.MAX_VALUE;
                return oldTab;
            }
            newCap = oldCap << 1;
            if (oldCap >= 16) {
                newThr = oldThr << 1;
            }
        } else if (oldThr > 0) {
            newCap = oldThr;
        } else {
            newCap = 16;
            newThr = 12;
        }
        if (newThr == 0) {
            float ft = (float) newCap * loadFactor;
            newThr = (newCap < (1 << 30) && ft < (float) (1 << 30)) ? (int) ft : Integer.MAX_VALUE;
        }
        threshold = newThr;
        Node[] newTab = new Node[newCap];
        table = newTab;
        for (int j = 0; j < oldCap; j++) {
            Node e = oldTab[j];
            if (e == null) {
                continue;
            }
            oldTab[j] = null;
            Node loHead = null;
            Node loTail = null;
            Node hiHead = null;
            Node hiTail = null;
            for (; e != null; e = e.next) {
                if ((e.hash & oldCap) == 0) {
                    if (loTail == null) {
                        loHead = e;
                    } else {
                        loTail.next = e;
                    }
                    loTail = e;
                } else {
                    if (hiTail == null) {
                        hiHead = e;
                    } else {
                        hiTail.next = e;
                    }
                    hiTail = e;
                }
            }
            if (loTail != null) {
                loTail.next = null;
                newTab[j] = loHead;
            }
            if (hiTail != null) {
                hiTail.next = null;
                newTab[j + oldCap] = hiHead;
            }
        }
        return newTab;
    }

    public Object remove(Object key) {
        Node[] tab = table;
        if (tab == null) {
            return null;
        }
        int h = hash(key);
        int i = h & (tab.length - 1);
        for (Node e = tab[i], prev = null; e != null; prev = e, e = e.next) {
            Object k = e.key;
            if (e.hash == h && (k == key || (key != null && key.equals(k)))) {
                if (prev == null) {
                    tab[i] = e.next;
                } else {
                    prev.next = e.next;
                }
                modCount++;
                size--;
                return e.value;
            }
        }
        return null;
    }

    public void clear() {
        Node[] tab = table;
        modCount++;
        if (tab != null && size > 0) {
            size = 0;
            for (int i = 0; i < tab.length; ++i) {
                tab[i] = null;
            }
        }
    }

    public boolean containsValue(Object value) {
        Node[] tab = table;
        if (tab != null && size > 0) {
            for (int i = 0; i < tab.length; i++) {
                for (Node e = tab[i]; e != null; e = e.next) {
                    Object v = e.value;
                    if (v == value || (value != null && value.equals(v))) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    public Object clone() {
        HashMap result = new HashMap();
        for (Iterator it = entrySet().iterator(); it.hasNext();) {
            Node e = (Node) it.next();
            result.put(e.key, e.value);
        }
        return result;
    }

    /** What a view's iterator yields for a node. */
    private static final int KEYS = 0;
    private static final int VALUES = 1;
    private static final int ENTRIES = 2;

    private class HashIterator implements Iterator {
        Node next;
        Node current;
        int index;
        int expectedModCount;
        final int kind;

        HashIterator(int kind) {
            this.kind = kind;
            expectedModCount = modCount;
            Node[] t = table;
            if (t != null && size > 0) {
                while (index < t.length && (next = t[index++]) == null) {
                }
            }
        }

        public final boolean hasNext() {
            return next != null;
        }

        public final Object next() {
            Node e = next;
            if (modCount != expectedModCount) {
                throw new ConcurrentModificationException();
            }
            if (e == null) {
                throw new NoSuchElementException();
            }
            current = e;
            next = e.next;
            Node[] t = table;
            if (next == null && t != null) {
                while (index < t.length && (next = t[index++]) == null) {
                }
            }
            return kind == KEYS ? e.key : kind == VALUES ? e.value : e;
        }

        public final void remove() {
            Node p = current;
            if (p == null) {
                throw new IllegalStateException();
            }
            if (modCount != expectedModCount) {
                throw new ConcurrentModificationException();
            }
            current = null;
            HashMap.this.remove(p.key);
            expectedModCount = modCount;
        }
    }

    private class View extends AbstractSet {
        final int kind;

        View(int kind) {
            this.kind = kind;
        }

        public int size() {
            return size;
        }

        public Iterator iterator() {
            return new HashIterator(kind);
        }

        public boolean contains(Object o) {
            if (kind == KEYS) {
                return containsKey(o);
            }
            if (kind == VALUES) {
                return containsValue(o);
            }
            if (!(o instanceof Map.Entry)) {
                return false;
            }
            Map.Entry e = (Map.Entry) o;
            Node candidate = getNode(e.getKey());
            return candidate != null && candidate.equals(e);
        }

        public void clear() {
            HashMap.this.clear();
        }
    }

    public Set keySet() {
        return new View(KEYS);
    }

    public Collection values() {
        return new View(VALUES);
    }

    public Set entrySet() {
        return new View(ENTRIES);
    }

    public boolean equals(Object o) {
        if (o == this) {
            return true;
        }
        if (!(o instanceof Map)) {
            return false;
        }
        Map m = (Map) o;
        if (m.size() != size()) {
            return false;
        }
        for (Iterator i = entrySet().iterator(); i.hasNext();) {
            Node e = (Node) i.next();
            if (e.value == null) {
                if (!(m.get(e.key) == null && m.containsKey(e.key))) {
                    return false;
                }
            } else if (!e.value.equals(m.get(e.key))) {
                return false;
            }
        }
        return true;
    }

    public int hashCode() {
        int h = 0;
        for (Iterator i = entrySet().iterator(); i.hasNext();) {
            h += i.next().hashCode();
        }
        return h;
    }

    public String toString() {
        Iterator i = entrySet().iterator();
        if (!i.hasNext()) {
            return "{}";
        }
        StringBuffer sb = new StringBuffer();
        sb.append('{');
        for (;;) {
            Node e = (Node) i.next();
            sb.append(e.key == this ? "(this Map)" : String.valueOf(e.key));
            sb.append('=');
            sb.append(e.value == this ? "(this Map)" : String.valueOf(e.value));
            if (!i.hasNext()) {
                return sb.append('}').toString();
            }
            sb.append(", ");
        }
    }
}
