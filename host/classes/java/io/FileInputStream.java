package java.io;

/** Input from an open file descriptor (standard input). */
public class FileInputStream extends InputStream {
    private FileDescriptor fd;

    public FileInputStream(FileDescriptor fdObj) {
        if (fdObj == null) {
            throw new NullPointerException();
        }
        this.fd = fdObj;
    }

    /** The next byte, or -1 at end of file. */
    public native int read() throws IOException;

    public int read(byte[] b) throws IOException {
        return read(b, 0, b.length);
    }

    public int read(byte[] b, int off, int len) throws IOException {
        if (off < 0 || len < 0 || off > b.length - len) {
            throw new IndexOutOfBoundsException();
        }
        if (len == 0) {
            return 0;
        }
        return readBytes(b, off, len);
    }

    /** Up to len bytes into b from off; -1 at end of file. */
    private native int readBytes(byte[] b, int off, int len) throws IOException;

    public native int available() throws IOException;

    public final FileDescriptor getFD() throws IOException {
        return fd;
    }
}
