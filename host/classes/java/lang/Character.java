package java.lang;

/**
 * The char wrapper. Classification and case mapping cover ASCII and
 * Latin-1 (with the few Unicode mappings those characters have); other
 * characters are treated as unassigned.
 */
public final class Character implements java.io.Serializable, Comparable {
    public static final int MIN_RADIX = 2;
    public static final int MAX_RADIX = 36;
    public static final char MIN_VALUE = '\u0000';
    public static final char MAX_VALUE = '\uffff';
    public static final int SIZE = 16;
    public static final Class TYPE = Class.getPrimitiveClass("char");

    private final char value;

    public Character(char value) {
        this.value = value;
    }

    public static Character valueOf(char c) {
        if (c <= 127) {
            return Cache.cache[c];
        }
        return new Character(c);
    }

    private static class Cache {
        static final Character[] cache = new Character[128];

        static {
            for (int i = 0; i < cache.length; i++) {
                cache[i] = new Character((char) i);
            }
        }
    }

    public char charValue() {
        return value;
    }

    public int hashCode() {
        return value;
    }

    public boolean equals(Object obj) {
        if (obj instanceof Character) {
            return value == ((Character) obj).charValue();
        }
        return false;
    }

    public String toString() {
        return String.valueOf(value);
    }

    public static String toString(char c) {
        return String.valueOf(c);
    }

    public int compareTo(Character anotherCharacter) {
        return value - anotherCharacter.value;
    }

    public int compareTo(Object o) {
        return compareTo((Character) o);
    }

    public static int compare(char x, char y) {
        return x - y;
    }

    public static boolean isLowerCase(char ch) {
        return (ch >= 'a' && ch <= 'z') || ch == '\u00aa' || ch == '\u00b5' || ch == '\u00ba'
                || (ch >= '\u00df' && ch <= '\u00ff' && ch != '\u00f7');
    }

    public static boolean isUpperCase(char ch) {
        return (ch >= 'A' && ch <= 'Z') || (ch >= '\u00c0' && ch <= '\u00de' && ch != '\u00d7');
    }

    public static boolean isTitleCase(char ch) {
        return false;
    }

    public static boolean isDigit(char ch) {
        return ch >= '0' && ch <= '9';
    }

    public static boolean isDefined(char ch) {
        return ch <= '\u00ff';
    }

    public static boolean isLetter(char ch) {
        return isUpperCase(ch) || isLowerCase(ch);
    }

    public static boolean isLetterOrDigit(char ch) {
        return isLetter(ch) || isDigit(ch);
    }

    public static boolean isAlphabetic(int codePoint) {
        return codePoint >= 0 && codePoint <= 0xff && isLetter((char) codePoint);
    }

    public static boolean isJavaIdentifierStart(char ch) {
        return isLetter(ch) || ch == '$' || ch == '_' || (ch >= '\u00a2' && ch <= '\u00a5');
    }

    public static boolean isJavaIdentifierPart(char ch) {
        return isJavaIdentifierStart(ch) || isDigit(ch) || isIdentifierIgnorable(ch);
    }

    public static boolean isJavaLetter(char ch) {
        return isJavaIdentifierStart(ch);
    }

    public static boolean isJavaLetterOrDigit(char ch) {
        return isJavaIdentifierPart(ch);
    }

    public static boolean isIdentifierIgnorable(char ch) {
        return (ch <= '\u0008') || (ch >= '\u000e' && ch <= '\u001b')
                || (ch >= '\u007f' && ch <= '\u009f') || ch == '\u00ad';
    }

    public static boolean isUnicodeIdentifierStart(char ch) {
        return isLetter(ch);
    }

    public static boolean isUnicodeIdentifierPart(char ch) {
        return isLetter(ch) || isDigit(ch) || ch == '_' || isIdentifierIgnorable(ch);
    }

    public static char toLowerCase(char ch) {
        if ((ch >= 'A' && ch <= 'Z') || (ch >= '\u00c0' && ch <= '\u00de' && ch != '\u00d7')) {
            return (char) (ch + 32);
        }
        return ch;
    }

    public static char toUpperCase(char ch) {
        if ((ch >= 'a' && ch <= 'z') || (ch >= '\u00e0' && ch <= '\u00fe' && ch != '\u00f7')) {
            return (char) (ch - 32);
        }
        if (ch == '\u00b5') {
            return '\u039c';
        }
        if (ch == '\u00ff') {
            return '\u0178';
        }
        return ch;
    }

    public static char toTitleCase(char ch) {
        return toUpperCase(ch);
    }

    /** The value of ch as a digit of radix, or -1; letters of either case count from 10. */
    public static int digit(char ch, int radix) {
        if (radix < MIN_RADIX || radix > MAX_RADIX) {
            return -1;
        }
        int d;
        if (ch >= '0' && ch <= '9') {
            d = ch - '0';
        } else if (ch >= 'a' && ch <= 'z') {
            d = ch - 'a' + 10;
        } else if (ch >= 'A' && ch <= 'Z') {
            d = ch - 'A' + 10;
        } else if (ch >= '\uff21' && ch <= '\uff3a') {
            d = ch - '\uff21' + 10;
        } else if (ch >= '\uff41' && ch <= '\uff5a') {
            d = ch - '\uff41' + 10;
        } else {
            return -1;
        }
        return d < radix ? d : -1;
    }

    public static int getNumericValue(char ch) {
        if (ch >= '0' && ch <= '9') {
            return ch - '0';
        }
        if (ch >= 'a' && ch <= 'z') {
            return ch - 'a' + 10;
        }
        if (ch >= 'A' && ch <= 'Z') {
            return ch - 'A' + 10;
        }
        return -1;
    }

    /** Space separators (SPACE_SEPARATOR, LINE_SEPARATOR, PARAGRAPH_SEPARATOR). */
    public static boolean isSpaceChar(char ch) {
        return ch == ' ' || ch == '\u00a0' || ch == '\u1680' || (ch >= '\u2000' && ch <= '\u200a')
                || ch == '\u2028' || ch == '\u2029' || ch == '\u202f' || ch == '\u205f' || ch == '\u3000';
    }

    /** Java whitespace: the separators except the no-break spaces, and the ASCII controls 9-13 and 28-31. */
    public static boolean isWhitespace(char ch) {
        if (ch <= ' ') {
            return ch == ' ' || (ch >= '\t' && ch <= '\r') || (ch >= '\u001c' && ch <= '\u001f');
        }
        return isSpaceChar(ch) && ch != '\u00a0' && ch != '\u2007' && ch != '\u202f';
    }

    public static boolean isSpace(char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\f' || ch == '\r';
    }

    public static boolean isISOControl(char ch) {
        return ch <= '\u001f' || (ch >= '\u007f' && ch <= '\u009f');
    }

    public static char forDigit(int digit, int radix) {
        if (digit >= radix || digit < 0) {
            return '\0';
        }
        if (radix < MIN_RADIX || radix > MAX_RADIX) {
            return '\0';
        }
        if (digit < 10) {
            return (char) ('0' + digit);
        }
        return (char) ('a' - 10 + digit);
    }

    public static char reverseBytes(char ch) {
        return (char) (((ch & 0xff00) >> 8) | (ch << 8));
    }
}
