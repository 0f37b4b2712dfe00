package java.util;

public interface Collection extends Iterable {
    int size();

    boolean isEmpty();

    boolean contains(Object o);

    Iterator iterator();

    Object[] toArray();

    boolean add(Object o);

    boolean remove(Object o);

    boolean addAll(Collection c);

    void clear();
}
