package java.lang;

public class CloneNotSupportedException extends Exception {
    public CloneNotSupportedException() {
        super();
    }

    public CloneNotSupportedException(String s) {
        super(s);
    }

    public CloneNotSupportedException(String message, Throwable cause) {
        super(message, cause);
    }

    public CloneNotSupportedException(Throwable cause) {
        super(cause);
    }
}
