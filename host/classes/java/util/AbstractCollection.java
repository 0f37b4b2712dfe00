package java.util;

public abstract class AbstractCollection implements Collection {
    protected AbstractCollection() {
    }

    public abstract Iterator iterator();

    public abstract int size();

    public boolean isEmpty() {
        return size() == 0;
    }

    public boolean contains(Object o) {
        for (Iterator e = iterator(); e.hasNext();) {
            Object x = e.next();
            if (o == null ? x == null : o.equals(x)) {
                return true;
            }
        }
        return false;
    }

    public Object[] toArray() {
        Object[] result = new Object[size()];
        int i = 0;
        for (Iterator e = iterator(); e.hasNext();) {
            result[i++] = e.next();
        }
        return result;
    }

    public boolean add(Object o) {
        throw new UnsupportedOperationException();
    }

    public boolean remove(Object o) {
        for (Iterator e = iterator(); e.hasNext();) {
            Object x = e.next();
            if (o == null ? x == null : o.equals(x)) {
                e.remove();
                return true;
            }
        }
        return false;
    }

    public boolean addAll(Collection c) {
        boolean modified = false;
        for (Iterator e = c.iterator(); e.hasNext();) {
            if (add(e.next())) {
                modified = true;
            }
        }
        return modified;
    }

    public void clear() {
        for (Iterator e = iterator(); e.hasNext();) {
            e.next();
            e.remove();
        }
    }

    public String toString() {
        StringBuffer buf = new StringBuffer();
        buf.append("[");
        Iterator e = iterator();
        boolean first = true;
        while (e.hasNext()) {
            if (!first) {
                buf.append(", ");
            }
            first = false;
            Object o = e.next();
            buf.append(o == this ? "(this Collection)" : String.valueOf(o));
        }
        buf.append("]");
        return buf.toString();
    }
}
