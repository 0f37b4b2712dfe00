package java.lang;

public class ArrayStoreException extends RuntimeException {
    public ArrayStoreException() {
        super();
    }

    public ArrayStoreException(String s) {
        super(s);
    }

    public ArrayStoreException(String message, Throwable cause) {
        super(message, cause);
    }

    public ArrayStoreException(Throwable cause) {
        super(cause);
    }
}
