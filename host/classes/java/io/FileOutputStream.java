package java.io;

/** Output to an open file descriptor (standard output and error). */
public class FileOutputStream extends OutputStream {
    private FileDescriptor fd;

    public FileOutputStream(FileDescriptor fdObj) {
        if (fdObj == null) {
            throw new NullPointerException();
        }
        this.fd = fdObj;
    }

    public void write(int b) throws IOException {
        byte[] one = {(byte) b};
        writeBytes(one, 0, 1);
    }

    public void write(byte[] b) throws IOException {
        writeBytes(b, 0, b.length);
    }

    public void write(byte[] b, int off, int len) throws IOException {
        if (off < 0 || len < 0 || off > b.length - len) {
            throw new IndexOutOfBoundsException();
        }
        writeBytes(b, off, len);
    }

    /** Writes len bytes of b from off to fd.fd; IOException when the write fails. */
    private native void writeBytes(byte[] b, int off, int len) throws IOException;

    public final FileDescriptor getFD() throws IOException {
        return fd;
    }
}
