package java.io;

/**
 * Text output over a byte stream. Characters are written as ISO-8859-1
 * ('?' for anything beyond it). Errors never throw: they set a flag that
 * checkError reports.
 */
public class PrintStream extends FilterOutputStream {
    private boolean autoFlush;
    private boolean trouble;
    private boolean closing;

    public PrintStream(OutputStream out) {
        this(out, false);
    }

    public PrintStream(OutputStream out, boolean autoFlush) {
        super(out);
        if (out == null) {
            throw new NullPointerException("Null output stream");
        }
        this.autoFlush = autoFlush;
    }

    public void flush() {
        synchronized (this) {
            try {
                if (out != null) {
                    out.flush();
                }
            } catch (IOException x) {
                trouble = true;
            }
        }
    }

    public void close() {
        synchronized (this) {
            if (!closing) {
                closing = true;
                try {
                    out.close();
                } catch (IOException x) {
                    trouble = true;
                }
                out = null;
            }
        }
    }

    public boolean checkError() {
        if (out != null) {
            flush();
        }
        return trouble;
    }

    protected void setError() {
        trouble = true;
    }

    public void write(int b) {
        synchronized (this) {
            try {
                if (out == null) {
                    throw new IOException("Stream closed");
                }
                out.write(b);
                if (b == '\n' && autoFlush) {
                    out.flush();
                }
            } catch (IOException x) {
                trouble = true;
            }
        }
    }

    public void write(byte[] buf, int off, int len) {
        if (off < 0 || len < 0 || off > buf.length - len) {
            throw new IndexOutOfBoundsException();
        }
        synchronized (this) {
            try {
                if (out == null) {
                    throw new IOException("Stream closed");
                }
                out.write(buf, off, len);
                if (autoFlush) {
                    out.flush();
                }
            } catch (IOException x) {
                trouble = true;
            }
        }
    }

    /** Writes s, plus a newline when newline is set, as one write. */
    private void writeText(String s, boolean newline) {
        int n = s.length();
        byte[] b = new byte[newline ? n + 1 : n];
        for (int i = 0; i < n; i++) {
            char c = s.charAt(i);
            b[i] = c <= 0xff ? (byte) c : (byte) '?';
        }
        if (newline) {
            b[n] = (byte) '\n';
        }
        synchronized (this) {
            try {
                if (out == null) {
                    throw new IOException("Stream closed");
                }
                out.write(b, 0, b.length);
                if (autoFlush && (newline || s.indexOf('\n') >= 0)) {
                    out.flush();
                }
            } catch (IOException x) {
                trouble = true;
            }
        }
    }

    public void print(boolean b) {
        writeText(b ? "true" : "false", false);
    }

    public void print(char c) {
        writeText(String.valueOf(c), false);
    }

    public void print(int i) {
        writeText(String.valueOf(i), false);
    }

    public void print(long l) {
        writeText(String.valueOf(l), false);
    }

    public void print(float f) {
        writeText(String.valueOf(f), false);
    }

    public void print(double d) {
        writeText(String.valueOf(d), false);
    }

    public void print(char[] s) {
        writeText(new String(s), false);
    }

    public void print(String s) {
        writeText(s == null ? "null" : s, false);
    }

    public void print(Object obj) {
        writeText(String.valueOf(obj), false);
    }

    public void println() {
        writeText("", true);
    }

    public void println(boolean x) {
        writeText(x ? "true" : "false", true);
    }

    public void println(char x) {
        writeText(String.valueOf(x), true);
    }

    public void println(int x) {
        writeText(String.valueOf(x), true);
    }

    public void println(long x) {
        writeText(String.valueOf(x), true);
    }

    public void println(float x) {
        writeText(String.valueOf(x), true);
    }

    public void println(double x) {
        writeText(String.valueOf(x), true);
    }

    public void println(char[] x) {
        writeText(new String(x), true);
    }

    public void println(String x) {
        writeText(x == null ? "null" : x, true);
    }

    public void println(Object x) {
        writeText(String.valueOf(x), true);
    }
}
