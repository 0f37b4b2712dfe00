package java.util;

/**
 * A synchronized hash table of chained entries. Keys and values may not be
 * null. Enumeration walks the buckets from the top index down.
 */
public class Hashtable extends Dictionary implements Cloneable, java.io.Serializable {
    private Entry[] table;
    private int count;
    private int threshold;
    private float loadFactor;

    public Hashtable(int initialCapacity, float loadFactor) {
        if (initialCapacity < 0) {
            throw new IllegalArgumentException("Illegal Capacity: " + initialCapacity);
        }
        if (loadFactor <= 0 || loadFactor != loadFactor) {
            throw new IllegalArgumentException("Illegal Load: " + loadFactor);
        }
        if (initialCapacity == 0) {
            initialCapacity = 1;
        }
        this.loadFactor = loadFactor;
        table = new Entry[initialCapacity];
        threshold = (int) (initialCapacity * loadFactor);
    }

    public Hashtable(int initialCapacity) {
        this(initialCapacity, 0.75f);
    }

    public Hashtable() {
        // The literal 101 must stay: the compiler knows this constructor and
        // may replace it with its own default.
        this(101, 0.75f);
    }

    public int size() {
        return count;
    }

    public boolean isEmpty() {
        return count == 0;
    }

    public synchronized Enumeration keys() {
        return new Enumerator(table, true);
    }

    public synchronized Enumeration elements() {
        return new Enumerator(table, false);
    }

    public synchronized boolean contains(Object value) {
        if (value == null) {
            throw new NullPointerException();
        }
        Entry[] tab = table;
        for (int i = tab.length; i-- > 0;) {
            for (Entry e = tab[i]; e != null; e = e.next) {
                if (e.value.equals(value)) {
                    return true;
                }
            }
        }
        return false;
    }

    public boolean containsValue(Object value) {
        return contains(value);
    }

    public synchronized boolean containsKey(Object key) {
        Entry[] tab = table;
        int hash = key.hashCode();
        int index = (hash & 0x7FFFFFFF) % tab.length;
        for (Entry e = tab[index]; e != null; e = e.next) {
            if (e.hash == hash && e.key.equals(key)) {
                return true;
            }
        }
        return false;
    }

    public synchronized Object get(Object key) {
        Entry[] tab = table;
        int hash = key.hashCode();
        int index = (hash & 0x7FFFFFFF) % tab.length;
        for (Entry e = tab[index]; e != null; e = e.next) {
            if (e.hash == hash && e.key.equals(key)) {
                return e.value;
            }
        }
        return null;
    }

    /** Grows to twice the size plus one and redistributes the entries. */
    protected void rehash() {
        int oldCapacity = table.length;
        Entry[] oldMap = table;
        int newCapacity = oldCapacity * 2 + 1;
        Entry[] newMap = new Entry[newCapacity];
        threshold = (int) (newCapacity * loadFactor);
        table = newMap;
        for (int i = oldCapacity; i-- > 0;) {
            for (Entry old = oldMap[i]; old != null;) {
                Entry e = old;
                old = old.next;
                int index = (e.hash & 0x7FFFFFFF) % newCapacity;
                e.next = newMap[index];
                newMap[index] = e;
            }
        }
    }

    public synchronized Object put(Object key, Object value) {
        if (value == null) {
            throw new NullPointerException();
        }
        Entry[] tab = table;
        int hash = key.hashCode();
        int index = (hash & 0x7FFFFFFF) % tab.length;
        for (Entry e = tab[index]; e != null; e = e.next) {
            if (e.hash == hash && e.key.equals(key)) {
                Object old = e.value;
                e.value = value;
                return old;
            }
        }
        if (count >= threshold) {
            rehash();
            tab = table;
            index = (hash & 0x7FFFFFFF) % tab.length;
        }
        Entry e = new Entry();
        e.hash = hash;
        e.key = key;
        e.value = value;
        e.next = tab[index];
        tab[index] = e;
        count++;
        return null;
    }

    public synchronized Object remove(Object key) {
        Entry[] tab = table;
        int hash = key.hashCode();
        int index = (hash & 0x7FFFFFFF) % tab.length;
        for (Entry e = tab[index], prev = null; e != null; prev = e, e = e.next) {
            if (e.hash == hash && e.key.equals(key)) {
                if (prev != null) {
                    prev.next = e.next;
                } else {
                    tab[index] = e.next;
                }
                count--;
                Object oldValue = e.value;
                e.value = null;
                return oldValue;
            }
        }
        return null;
    }

    public synchronized void clear() {
        Entry[] tab = table;
        for (int index = tab.length; --index >= 0;) {
            tab[index] = null;
        }
        count = 0;
    }

    public synchronized Object clone() {
        try {
            Hashtable t = (Hashtable) super.clone();
            t.table = new Entry[table.length];
            for (int i = table.length; i-- > 0;) {
                t.table[i] = (table[i] != null) ? table[i].copy() : null;
            }
            return t;
        } catch (CloneNotSupportedException e) {
            throw new InternalError();
        }
    }

    public synchronized String toString() {
        StringBuffer buf = new StringBuffer();
        buf.append("{");
        Enumeration k = keys();
        Enumeration v = elements();
        boolean first = true;
        while (k.hasMoreElements()) {
            if (!first) {
                buf.append(", ");
            }
            first = false;
            Object key = k.nextElement();
            Object value = v.nextElement();
            buf.append(key == this ? "(this Map)" : String.valueOf(key));
            buf.append("=");
            buf.append(value == this ? "(this Map)" : String.valueOf(value));
        }
        buf.append("}");
        return buf.toString();
    }

    public synchronized boolean equals(Object o) {
        if (o == this) {
            return true;
        }
        if (!(o instanceof Hashtable)) {
            return false;
        }
        Hashtable t = (Hashtable) o;
        if (t.size() != size()) {
            return false;
        }
        for (Enumeration k = keys(); k.hasMoreElements();) {
            Object key = k.nextElement();
            Object value = get(key);
            if (!value.equals(t.get(key))) {
                return false;
            }
        }
        return true;
    }

    public synchronized int hashCode() {
        int h = 0;
        Entry[] tab = table;
        for (int i = tab.length; i-- > 0;) {
            for (Entry e = tab[i]; e != null; e = e.next) {
                h += e.key.hashCode() ^ e.value.hashCode();
            }
        }
        return h;
    }

    private static class Entry {
        int hash;
        Object key;
        Object value;
        Entry next;

        Entry copy() {
            Entry e = new Entry();
            e.hash = hash;
            e.key = key;
            e.value = value;
            e.next = (next != null) ? next.copy() : null;
            return e;
        }
    }

    /**
     * Walks the buckets from the top down. index is the bucket of entry, or
     * the number of buckets still to scan while entry is null; the compiler's
     * own hasMoreElements relies on exactly these three fields.
     */
    private static class Enumerator implements Enumeration {
        Entry[] table;
        int index;
        Entry entry;
        boolean keys;

        Enumerator(Entry[] table, boolean keys) {
            this.table = table;
            this.keys = keys;
            this.index = table.length;
        }

        public boolean hasMoreElements() {
            Entry e = entry;
            int i = index;
            Entry[] t = table;
            while (e == null && i > 0) {
                e = t[--i];
            }
            entry = e;
            index = i;
            return e != null;
        }

        public Object nextElement() {
            Entry e = entry;
            int i = index;
            Entry[] t = table;
            while (e == null && i > 0) {
                e = t[--i];
            }
            entry = e;
            index = i;
            if (e != null) {
                entry = e.next;
                return keys ? e.key : e.value;
            }
            throw new NoSuchElementException("Hashtable Enumerator");
        }
    }
}
