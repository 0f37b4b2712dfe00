package java.util;

/** A growable vector of bits, 64 to a word. */
public class BitSet implements Cloneable, java.io.Serializable {
    private long[] bits;

    public BitSet() {
        this(64);
    }

    public BitSet(int nbits) {
        if (nbits < 0) {
            throw new NegativeArraySizeException("nbits < 0: " + nbits);
        }
        bits = new long[(nbits + 63) >> 6];
    }

    private void ensureWords(int words) {
        if (bits.length < words) {
            int n = Math.max(2 * bits.length, words);
            long[] newBits = new long[n];
            System.arraycopy(bits, 0, newBits, 0, bits.length);
            bits = newBits;
        }
    }

    private static void checkIndex(int bitIndex) {
        if (bitIndex < 0) {
            throw new IndexOutOfBoundsException("bitIndex < 0: " + bitIndex);
        }
    }

    public void set(int bitIndex) {
        checkIndex(bitIndex);
        int w = bitIndex >> 6;
        ensureWords(w + 1);
        bits[w] |= 1L << bitIndex;
    }

    public void set(int bitIndex, boolean value) {
        if (value) {
            set(bitIndex);
        } else {
            clear(bitIndex);
        }
    }

    public void clear(int bitIndex) {
        checkIndex(bitIndex);
        int w = bitIndex >> 6;
        if (w < bits.length) {
            bits[w] &= ~(1L << bitIndex);
        }
    }

    public void clear() {
        for (int i = 0; i < bits.length; i++) {
            bits[i] = 0;
        }
    }

    public void flip(int bitIndex) {
        checkIndex(bitIndex);
        int w = bitIndex >> 6;
        ensureWords(w + 1);
        bits[w] ^= 1L << bitIndex;
    }

    public boolean get(int bitIndex) {
        checkIndex(bitIndex);
        int w = bitIndex >> 6;
        return w < bits.length && (bits[w] & (1L << bitIndex)) != 0;
    }

    public int nextSetBit(int fromIndex) {
        checkIndex(fromIndex);
        int n = bits.length << 6;
        for (int i = fromIndex; i < n; i++) {
            if ((bits[i >> 6] & (1L << i)) != 0) {
                return i;
            }
        }
        return -1;
    }

    public int nextClearBit(int fromIndex) {
        checkIndex(fromIndex);
        int n = bits.length << 6;
        for (int i = fromIndex; i < n; i++) {
            if ((bits[i >> 6] & (1L << i)) == 0) {
                return i;
            }
        }
        return Math.max(fromIndex, n);
    }

    /** One past the highest set bit. */
    public int length() {
        for (int w = bits.length - 1; w >= 0; w--) {
            if (bits[w] != 0) {
                return (w << 6) + 64 - Long.numberOfLeadingZeros(bits[w]);
            }
        }
        return 0;
    }

    public int size() {
        return bits.length << 6;
    }

    public boolean isEmpty() {
        for (int i = 0; i < bits.length; i++) {
            if (bits[i] != 0) {
                return false;
            }
        }
        return true;
    }

    public int cardinality() {
        int sum = 0;
        for (int i = 0; i < bits.length; i++) {
            sum += Long.bitCount(bits[i]);
        }
        return sum;
    }

    public void and(BitSet set) {
        int n = Math.min(bits.length, set.bits.length);
        for (int i = 0; i < n; i++) {
            bits[i] &= set.bits[i];
        }
        for (int i = n; i < bits.length; i++) {
            bits[i] = 0;
        }
    }

    public void or(BitSet set) {
        ensureWords(set.bits.length);
        for (int i = 0; i < set.bits.length; i++) {
            bits[i] |= set.bits[i];
        }
    }

    public void xor(BitSet set) {
        ensureWords(set.bits.length);
        for (int i = 0; i < set.bits.length; i++) {
            bits[i] ^= set.bits[i];
        }
    }

    public void andNot(BitSet set) {
        int n = Math.min(bits.length, set.bits.length);
        for (int i = 0; i < n; i++) {
            bits[i] &= ~set.bits[i];
        }
    }

    public boolean intersects(BitSet set) {
        int n = Math.min(bits.length, set.bits.length);
        for (int i = 0; i < n; i++) {
            if ((bits[i] & set.bits[i]) != 0) {
                return true;
            }
        }
        return false;
    }

    public int hashCode() {
        long h = 1234;
        for (int i = bits.length; --i >= 0;) {
            h ^= bits[i] * (i + 1);
        }
        return (int) ((h >> 32) ^ h);
    }

    /** Equal when the same bits are set, whatever the sizes. */
    public boolean equals(Object obj) {
        if (!(obj instanceof BitSet)) {
            return false;
        }
        if (this == obj) {
            return true;
        }
        BitSet set = (BitSet) obj;
        int n = Math.max(bits.length, set.bits.length);
        for (int i = 0; i < n; i++) {
            long a = i < bits.length ? bits[i] : 0;
            long b = i < set.bits.length ? set.bits[i] : 0;
            if (a != b) {
                return false;
            }
        }
        return true;
    }

    public Object clone() {
        try {
            BitSet result = (BitSet) super.clone();
            result.bits = (long[]) bits.clone();
            return result;
        } catch (CloneNotSupportedException e) {
            throw new InternalError();
        }
    }

    public String toString() {
        StringBuffer b = new StringBuffer();
        b.append('{');
        boolean first = true;
        int n = bits.length << 6;
        for (int i = 0; i < n; i++) {
            if ((bits[i >> 6] & (1L << i)) != 0) {
                if (!first) {
                    b.append(", ");
                }
                b.append(i);
                first = false;
            }
        }
        b.append('}');
        return b.toString();
    }
}
