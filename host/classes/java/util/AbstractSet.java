package java.util;

public abstract class AbstractSet extends AbstractCollection implements Set {
    protected AbstractSet() {
    }

    public boolean equals(Object o) {
        if (o == this) {
            return true;
        }
        if (!(o instanceof Set)) {
            return false;
        }
        Collection c = (Collection) o;
        if (c.size() != size()) {
            return false;
        }
        for (Iterator e = c.iterator(); e.hasNext();) {
            if (!contains(e.next())) {
                return false;
            }
        }
        return true;
    }

    public int hashCode() {
        int h = 0;
        for (Iterator i = iterator(); i.hasNext();) {
            Object obj = i.next();
            if (obj != null) {
                h += obj.hashCode();
            }
        }
        return h;
    }
}
