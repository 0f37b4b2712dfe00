package java.lang;

/**
 * An immutable character string: count characters of value starting at
 * offset. The compiler omits array bounds checks inside this class, so every
 * method validates its indices before it touches value.
 */
public final class String implements java.io.Serializable, Comparable, CharSequence {
    private char[] value;
    private int offset;
    private int count;
    private int hash;

    public String() {
        value = new char[0];
    }

    public String(String original) {
        int len = original.count;
        char[] v = original.value;
        if (v.length != len) {
            // Keep only the characters in use, so a small substring of a large
            // string does not hold the whole array.
            char[] copy = new char[len];
            System.arraycopy(v, original.offset, copy, 0, len);
            v = copy;
            this.value = v;
        } else {
            this.value = v;
            this.offset = original.offset;
        }
        this.count = len;
    }

    public String(char[] value) {
        int len = value.length;
        this.value = new char[len];
        System.arraycopy(value, 0, this.value, 0, len);
        this.count = len;
    }

    public String(char[] value, int offset, int count) {
        checkRange(value.length, offset, count);
        this.value = new char[count];
        System.arraycopy(value, offset, this.value, 0, count);
        this.count = count;
    }

    /** Old form: each byte is the low half of a char whose high half is hibyte. */
    public String(byte[] ascii, int hibyte, int offset, int count) {
        checkRange(ascii.length, offset, count);
        char[] v = new char[count];
        int high = (hibyte & 0xff) << 8;
        for (int i = 0; i < count; i++) {
            v[i] = (char) (high | (ascii[offset + i] & 0xff));
        }
        this.value = v;
        this.count = count;
    }

    public String(byte[] ascii, int hibyte) {
        this(ascii, hibyte, 0, ascii.length);
    }

    /** Bytes decoded as ISO-8859-1, the only encoding this library knows. */
    public String(byte[] bytes, int offset, int length) {
        this(bytes, 0, offset, length);
    }

    public String(byte[] bytes) {
        this(bytes, 0, 0, bytes.length);
    }

    public String(byte[] bytes, String enc) throws java.io.UnsupportedEncodingException {
        this(bytes, 0, bytes.length, enc);
    }

    public String(byte[] bytes, int offset, int length, String enc)
            throws java.io.UnsupportedEncodingException {
        this(bytes, 0, offset, length);
        checkEncoding(enc);
    }

    /** Shares the buffer's array; the buffer copies it before its next change. */
    public String(StringBuffer buffer) {
        synchronized (buffer) {
            buffer.setShared();
            this.value = buffer.getValue();
            this.offset = 0;
            this.count = buffer.length();
        }
    }

    public String(StringBuilder builder) {
        this(builder.getValue(), 0, builder.length());
    }

    /** Takes the array as it is; for this package's own freshly built arrays. */
    String(int offset, int count, char[] value) {
        this.value = value;
        this.offset = offset;
        this.count = count;
    }

    /** Throws unless [offset, offset + count) lies within an array of the given length. */
    private static void checkRange(int length, int offset, int count) {
        if (offset < 0) {
            throw new StringIndexOutOfBoundsException(offset);
        }
        if (count < 0) {
            throw new StringIndexOutOfBoundsException(count);
        }
        if (offset > length - count) {
            throw new StringIndexOutOfBoundsException(offset + count);
        }
    }

    private static void checkEncoding(String enc) throws java.io.UnsupportedEncodingException {
        if (enc == null) {
            throw new NullPointerException();
        }
        String e = enc.toUpperCase();
        if (!(e.equals("ISO-8859-1") || e.equals("ISO8859_1") || e.equals("8859_1")
                || e.equals("LATIN1") || e.equals("US-ASCII") || e.equals("ASCII"))) {
            throw new java.io.UnsupportedEncodingException(enc);
        }
    }

    public int length() {
        return count;
    }

    public boolean isEmpty() {
        return count == 0;
    }

    public char charAt(int index) {
        if (index < 0 || index >= count) {
            throw new StringIndexOutOfBoundsException(index);
        }
        return value[offset + index];
    }

    public void getChars(int srcBegin, int srcEnd, char[] dst, int dstBegin) {
        if (srcBegin < 0) {
            throw new StringIndexOutOfBoundsException(srcBegin);
        }
        if (srcEnd > count) {
            throw new StringIndexOutOfBoundsException(srcEnd);
        }
        if (srcBegin > srcEnd) {
            throw new StringIndexOutOfBoundsException(srcEnd - srcBegin);
        }
        int n = srcEnd - srcBegin;
        if (dstBegin < 0 || dstBegin > dst.length - n) {
            throw new StringIndexOutOfBoundsException(dstBegin < 0 ? dstBegin : dstBegin + n);
        }
        System.arraycopy(value, offset + srcBegin, dst, dstBegin, n);
    }

    /** Old form: the low byte of each char. */
    public void getBytes(int srcBegin, int srcEnd, byte[] dst, int dstBegin) {
        if (srcBegin < 0) {
            throw new StringIndexOutOfBoundsException(srcBegin);
        }
        if (srcEnd > count) {
            throw new StringIndexOutOfBoundsException(srcEnd);
        }
        if (srcBegin > srcEnd) {
            throw new StringIndexOutOfBoundsException(srcEnd - srcBegin);
        }
        int n = srcEnd - srcBegin;
        if (dstBegin < 0 || dstBegin > dst.length - n) {
            throw new ArrayIndexOutOfBoundsException(dstBegin < 0 ? dstBegin : dstBegin + n);
        }
        char[] v = value;
        int j = offset + srcBegin;
        for (int i = 0; i < n; i++) {
            dst[dstBegin + i] = (byte) v[j + i];
        }
    }

    /** ISO-8859-1: characters beyond it become '?'. */
    public byte[] getBytes() {
        int n = count;
        byte[] b = new byte[n];
        char[] v = value;
        int off = offset;
        for (int i = 0; i < n; i++) {
            char c = v[off + i];
            b[i] = c <= 0xff ? (byte) c : (byte) '?';
        }
        return b;
    }

    public byte[] getBytes(String enc) throws java.io.UnsupportedEncodingException {
        checkEncoding(enc);
        return getBytes();
    }

    public boolean equals(Object anObject) {
        if (this == anObject) {
            return true;
        }
        if (!(anObject instanceof String)) {
            return false;
        }
        String other = (String) anObject;
        int n = count;
        if (n != other.count) {
            return false;
        }
        char[] v1 = value;
        char[] v2 = other.value;
        int i = offset;
        int j = other.offset;
        while (n-- != 0) {
            if (v1[i++] != v2[j++]) {
                return false;
            }
        }
        return true;
    }

    public boolean contentEquals(StringBuffer sb) {
        synchronized (sb) {
            return equals(sb.toString());
        }
    }

    public boolean equalsIgnoreCase(String anotherString) {
        return anotherString != null && anotherString.count == count
                && regionMatches(true, 0, anotherString, 0, count);
    }

    public int compareTo(String anotherString) {
        int len1 = count;
        int len2 = anotherString.count;
        int n = len1 < len2 ? len1 : len2;
        char[] v1 = value;
        char[] v2 = anotherString.value;
        int i = offset;
        int j = anotherString.offset;
        while (n-- != 0) {
            char c1 = v1[i++];
            char c2 = v2[j++];
            if (c1 != c2) {
                return c1 - c2;
            }
        }
        return len1 - len2;
    }

    public int compareTo(Object o) {
        return compareTo((String) o);
    }

    public int compareToIgnoreCase(String str) {
        int n1 = count;
        int n2 = str.count;
        int n = n1 < n2 ? n1 : n2;
        for (int i = 0; i < n; i++) {
            char c1 = value[offset + i];
            char c2 = str.value[str.offset + i];
            if (c1 != c2) {
                c1 = Character.toLowerCase(Character.toUpperCase(c1));
                c2 = Character.toLowerCase(Character.toUpperCase(c2));
                if (c1 != c2) {
                    return c1 - c2;
                }
            }
        }
        return n1 - n2;
    }

    public boolean regionMatches(int toffset, String other, int ooffset, int len) {
        return regionMatches(false, toffset, other, ooffset, len);
    }

    public boolean regionMatches(boolean ignoreCase, int toffset, String other, int ooffset, int len) {
        if (toffset < 0 || ooffset < 0 || toffset > (long) count - len
                || ooffset > (long) other.count - len) {
            return false;
        }
        char[] ta = value;
        int to = offset + toffset;
        char[] pa = other.value;
        int po = other.offset + ooffset;
        while (len-- > 0) {
            char c1 = ta[to++];
            char c2 = pa[po++];
            if (c1 == c2) {
                continue;
            }
            if (ignoreCase) {
                char u1 = Character.toUpperCase(c1);
                char u2 = Character.toUpperCase(c2);
                if (u1 == u2 || Character.toLowerCase(u1) == Character.toLowerCase(u2)) {
                    continue;
                }
            }
            return false;
        }
        return true;
    }

    public boolean startsWith(String prefix, int toffset) {
        int pc = prefix.count;
        if (toffset < 0 || toffset > count - pc) {
            return false;
        }
        char[] ta = value;
        int to = offset + toffset;
        char[] pa = prefix.value;
        int po = prefix.offset;
        while (--pc >= 0) {
            if (ta[to++] != pa[po++]) {
                return false;
            }
        }
        return true;
    }

    public boolean startsWith(String prefix) {
        return startsWith(prefix, 0);
    }

    public boolean endsWith(String suffix) {
        return startsWith(suffix, count - suffix.count);
    }

    /** s[0]*31^(n-1) + s[1]*31^(n-2) + ... + s[n-1], cached. */
    public int hashCode() {
        int h = hash;
        if (h == 0) {
            char[] v = value;
            int off = offset;
            int n = count;
            for (int i = 0; i < n; i++) {
                h = 31 * h + v[off + i];
            }
            hash = h;
        }
        return h;
    }

    public int indexOf(int ch) {
        return indexOf(ch, 0);
    }

    public int indexOf(int ch, int fromIndex) {
        int n = count;
        if (fromIndex < 0) {
            fromIndex = 0;
        } else if (fromIndex >= n) {
            return -1;
        }
        if (ch < 0 || ch > 0xffff) {
            return -1;
        }
        char[] v = value;
        int off = offset;
        for (int i = fromIndex; i < n; i++) {
            if (v[off + i] == ch) {
                return i;
            }
        }
        return -1;
    }

    public int lastIndexOf(int ch) {
        return lastIndexOf(ch, count - 1);
    }

    public int lastIndexOf(int ch, int fromIndex) {
        if (ch < 0 || ch > 0xffff) {
            return -1;
        }
        int i = fromIndex >= count ? count - 1 : fromIndex;
        char[] v = value;
        int off = offset;
        for (; i >= 0; i--) {
            if (v[off + i] == ch) {
                return i;
            }
        }
        return -1;
    }

    public int indexOf(String str) {
        return indexOf(str, 0);
    }

    public int indexOf(String str, int fromIndex) {
        int n = count;
        int m = str.count;
        if (fromIndex < 0) {
            fromIndex = 0;
        }
        if (fromIndex >= n) {
            return m == 0 ? n : -1;
        }
        char[] v = value;
        char[] s = str.value;
        int off = offset;
        int soff = str.offset;
        int last = n - m;
        for (int i = fromIndex; i <= last; i++) {
            int k = 0;
            while (k < m && v[off + i + k] == s[soff + k]) {
                k++;
            }
            if (k == m) {
                return i;
            }
        }
        return -1;
    }

    public int lastIndexOf(String str) {
        return lastIndexOf(str, count);
    }

    public int lastIndexOf(String str, int fromIndex) {
        int m = str.count;
        int i = count - m;
        if (fromIndex < i) {
            i = fromIndex;
        }
        char[] v = value;
        char[] s = str.value;
        int off = offset;
        int soff = str.offset;
        for (; i >= 0; i--) {
            int k = 0;
            while (k < m && v[off + i + k] == s[soff + k]) {
                k++;
            }
            if (k == m) {
                return i;
            }
        }
        return -1;
    }

    public boolean contains(CharSequence s) {
        return indexOf(s.toString()) >= 0;
    }

    public String substring(int beginIndex) {
        return substring(beginIndex, count);
    }

    public String substring(int beginIndex, int endIndex) {
        if (beginIndex < 0) {
            throw new StringIndexOutOfBoundsException(beginIndex);
        }
        if (endIndex > count) {
            throw new StringIndexOutOfBoundsException(endIndex);
        }
        if (beginIndex > endIndex) {
            throw new StringIndexOutOfBoundsException(endIndex - beginIndex);
        }
        if (beginIndex == 0 && endIndex == count) {
            return this;
        }
        return new String(offset + beginIndex, endIndex - beginIndex, value);
    }

    public CharSequence subSequence(int beginIndex, int endIndex) {
        return substring(beginIndex, endIndex);
    }

    public String concat(String str) {
        int otherLen = str.count;
        if (otherLen == 0) {
            return this;
        }
        char[] buf = new char[count + otherLen];
        System.arraycopy(value, offset, buf, 0, count);
        System.arraycopy(str.value, str.offset, buf, count, otherLen);
        return new String(0, buf.length, buf);
    }

    public String replace(char oldChar, char newChar) {
        if (oldChar == newChar) {
            return this;
        }
        int n = count;
        char[] v = value;
        int off = offset;
        int i = 0;
        while (i < n && v[off + i] != oldChar) {
            i++;
        }
        if (i == n) {
            return this;
        }
        char[] buf = new char[n];
        for (int j = 0; j < n; j++) {
            char c = v[off + j];
            buf[j] = c == oldChar ? newChar : c;
        }
        return new String(0, n, buf);
    }

    public String toLowerCase() {
        int n = count;
        char[] v = value;
        int off = offset;
        int i = 0;
        while (i < n && Character.toLowerCase(v[off + i]) == v[off + i]) {
            i++;
        }
        if (i == n) {
            return this;
        }
        char[] buf = new char[n];
        for (int j = 0; j < n; j++) {
            buf[j] = Character.toLowerCase(v[off + j]);
        }
        return new String(0, n, buf);
    }

    public String toUpperCase() {
        int n = count;
        char[] v = value;
        int off = offset;
        int i = 0;
        while (i < n && Character.toUpperCase(v[off + i]) == v[off + i]) {
            i++;
        }
        if (i == n) {
            return this;
        }
        char[] buf = new char[n];
        for (int j = 0; j < n; j++) {
            buf[j] = Character.toUpperCase(v[off + j]);
        }
        return new String(0, n, buf);
    }

    /** Removes leading and trailing characters up to and including ' '. */
    public String trim() {
        int st = 0;
        int len = count;
        char[] v = value;
        int off = offset;
        while (st < len && v[off + st] <= ' ') {
            st++;
        }
        while (st < len && v[off + len - 1] <= ' ') {
            len--;
        }
        return (st > 0 || len < count) ? substring(st, len) : this;
    }

    public String toString() {
        return this;
    }

    public char[] toCharArray() {
        char[] result = new char[count];
        System.arraycopy(value, offset, result, 0, count);
        return result;
    }

    public static String valueOf(Object obj) {
        return obj == null ? "null" : obj.toString();
    }

    public static String valueOf(char[] data) {
        return new String(data);
    }

    public static String valueOf(char[] data, int offset, int count) {
        return new String(data, offset, count);
    }

    public static String copyValueOf(char[] data, int offset, int count) {
        return new String(data, offset, count);
    }

    public static String copyValueOf(char[] data) {
        return new String(data);
    }

    public static String valueOf(boolean b) {
        return b ? "true" : "false";
    }

    public static String valueOf(char c) {
        char[] buf = {c};
        return new String(0, 1, buf);
    }

    public static String valueOf(int i) {
        return Integer.toString(i, 10);
    }

    public static String valueOf(long l) {
        return Long.toString(l, 10);
    }

    public static String valueOf(float f) {
        return Float.toString(f);
    }

    public static String valueOf(double d) {
        return Double.toString(d);
    }

    /** The canonical copy of this string; string constants are interned by the VM. */
    public native String intern();
}
