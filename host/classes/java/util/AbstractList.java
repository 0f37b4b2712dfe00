package java.util;

/** A list over get and size; iterators fail fast on changes through other paths. */
public abstract class AbstractList extends AbstractCollection implements List {
    protected transient int modCount;

    protected AbstractList() {
    }

    public abstract Object get(int index);

    public boolean add(Object o) {
        add(size(), o);
        return true;
    }

    public Object set(int index, Object element) {
        throw new UnsupportedOperationException();
    }

    public void add(int index, Object element) {
        throw new UnsupportedOperationException();
    }

    public Object remove(int index) {
        throw new UnsupportedOperationException();
    }

    public int indexOf(Object o) {
        int n = size();
        for (int i = 0; i < n; i++) {
            Object x = get(i);
            if (o == null ? x == null : o.equals(x)) {
                return i;
            }
        }
        return -1;
    }

    public void clear() {
        for (int i = size() - 1; i >= 0; i--) {
            remove(i);
        }
    }

    public Iterator iterator() {
        return new Itr();
    }

    private class Itr implements Iterator {
        int cursor = 0;
        int lastRet = -1;
        int expectedModCount = modCount;

        public boolean hasNext() {
            return cursor != size();
        }

        public Object next() {
            checkForComodification();
            if (cursor >= size()) {
                throw new NoSuchElementException();
            }
            Object next = get(cursor);
            lastRet = cursor++;
            return next;
        }

        public void remove() {
            if (lastRet < 0) {
                throw new IllegalStateException();
            }
            checkForComodification();
            AbstractList.this.remove(lastRet);
            cursor = lastRet;
            lastRet = -1;
            expectedModCount = modCount;
        }

        final void checkForComodification() {
            if (modCount != expectedModCount) {
                throw new ConcurrentModificationException();
            }
        }
    }

    public boolean equals(Object o) {
        if (o == this) {
            return true;
        }
        if (!(o instanceof List)) {
            return false;
        }
        List other = (List) o;
        int n = size();
        if (other.size() != n) {
            return false;
        }
        for (int i = 0; i < n; i++) {
            Object a = get(i);
            Object b = other.get(i);
            if (!(a == null ? b == null : a.equals(b))) {
                return false;
            }
        }
        return true;
    }

    public int hashCode() {
        int hashCode = 1;
        int n = size();
        for (int i = 0; i < n; i++) {
            Object obj = get(i);
            hashCode = 31 * hashCode + (obj == null ? 0 : obj.hashCode());
        }
        return hashCode;
    }
}
