package java.lang;

public class IllegalAccessException extends Exception {
    public IllegalAccessException() {
        super();
    }

    public IllegalAccessException(String s) {
        super(s);
    }

    public IllegalAccessException(String message, Throwable cause) {
        super(message, cause);
    }

    public IllegalAccessException(Throwable cause) {
        super(cause);
    }
}
