package java.lang;

public class InstantiationException extends Exception {
    public InstantiationException() {
        super();
    }

    public InstantiationException(String s) {
        super(s);
    }

    public InstantiationException(String message, Throwable cause) {
        super(message, cause);
    }

    public InstantiationException(Throwable cause) {
        super(cause);
    }
}
