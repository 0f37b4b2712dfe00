package java.lang;

public class NoSuchFieldException extends Exception {
    public NoSuchFieldException() {
        super();
    }

    public NoSuchFieldException(String s) {
        super(s);
    }

    public NoSuchFieldException(String message, Throwable cause) {
        super(message, cause);
    }

    public NoSuchFieldException(Throwable cause) {
        super(cause);
    }
}
