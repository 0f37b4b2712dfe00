// String and StringBuffer: every usual method, index errors, hashing,
// interning, and the buffer's sharing of its array with the strings made
// from it (a change after toString must not show in the string).
public class Main {
    static void p(String s) {
        System.out.println(s);
    }

    static String bounds(String s, int kind, int a, int b) {
        try {
            switch (kind) {
                case 0: return "charAt " + s.charAt(a);
                case 1: return "substring " + s.substring(a, b);
                case 2: return "substring1 " + s.substring(a);
                case 3: { char[] d = new char[b]; s.getChars(0, a, d, 0); return "getChars " + new String(d); }
                case 4: return "new " + new String(s.toCharArray(), a, b);
                default: { StringBuffer sb = new StringBuffer(s); sb.setCharAt(a, 'x'); return "setCharAt " + sb; }
            }
        } catch (StringIndexOutOfBoundsException e) {
            return "SIOOBE";
        } catch (IndexOutOfBoundsException e) {
            return "IOOBE";
        }
    }

    public static void main(String[] args) {
        String s = "Hello, World";
        p(s.length() + " " + s.charAt(0) + s.charAt(11) + " " + s.indexOf('o') + " " + s.indexOf('o', 5)
                + " " + s.lastIndexOf('o') + " " + s.lastIndexOf('o', 7) + " " + s.indexOf('z') + " " + s.indexOf("World")
                + " " + s.indexOf("o", -5) + " " + s.indexOf("", 3) + " " + s.indexOf("", 99) + " " + s.lastIndexOf("l")
                + " " + s.lastIndexOf("l", 9) + " " + s.lastIndexOf("", 4) + " " + s.indexOf("World!"));
        p(s.substring(7) + "|" + s.substring(0, 5) + "|" + s.substring(12) + "|" + s.substring(3, 3) + "|");
        String sub = s.substring(7, 10);
        p(sub + " " + sub.length() + " " + sub.equals("Wor") + " " + sub.hashCode() + " " + "Wor".hashCode()
                + " " + sub.indexOf('r') + " " + sub.lastIndexOf('W') + " " + sub.charAt(2) + " " + sub.compareTo("Wor"));
        p(s.toUpperCase() + " " + s.toLowerCase() + " " + "  pad\t\n ".trim() + "|" + "   ".trim() + "|" + "x".trim());
        p(s.replace('l', 'L') + " " + s.replace('q', 'Q') + " " + s.concat("!") + " " + "".concat(""));
        p(s.startsWith("Hell") + " " + s.startsWith("World", 7) + " " + s.startsWith("W", -1) + " " + s.endsWith("World")
                + " " + s.endsWith("") + " " + s.startsWith("Hello, World and more"));
        p("abc".compareTo("abd") + " " + "ab".compareTo("abc") + " " + "b".compareTo("a") + " " + "".compareTo("")
                + " " + "A".compareTo("a") + " " + s.compareTo(s));
        p("HeLLo".equalsIgnoreCase("hello") + " " + "a".equalsIgnoreCase(null) + " " + "ab".equalsIgnoreCase("abc")
                + " " + "a".equals(null) + " " + "a".equals(new StringBuffer("a")) + " " + "Hello".compareToIgnoreCase("hELLO!"));
        p(s.regionMatches(7, "World", 0, 5) + " " + s.regionMatches(true, 0, "HELLO", 0, 5) + " "
                + s.regionMatches(0, "Hello", 0, 6) + " " + s.regionMatches(-1, "H", 0, 1) + " " + s.regionMatches(0, "x", 0, -1));
        p("hash " + "".hashCode() + " " + "a".hashCode() + " " + s.hashCode() + " " + "The quick brown fox".hashCode());
        char[] data = {'d', 'a', 't', 'a'};
        String fromChars = new String(data);
        data[0] = 'X';
        p(fromChars + " " + new String(data, 1, 2) + " " + String.valueOf(data) + " " + String.copyValueOf(data, 2, 2));
        try {
            byte[] bytes = "bytes\u00e9".getBytes("ISO-8859-1");
            p(bytes.length + " " + bytes[0] + " " + bytes[5] + " " + new String(bytes, 0, 5) + " "
                    + (int) new String(bytes, "ISO-8859-1").charAt(5) + " " + "ascii".getBytes().length);
        } catch (java.io.UnsupportedEncodingException e) {
            p("no ISO-8859-1");
        }
        p(String.valueOf(true) + String.valueOf('c') + String.valueOf(-12) + String.valueOf(1234567890123L)
                + String.valueOf(1.5f) + String.valueOf(-0.25) + String.valueOf((Object) null));
        p("intern " + (new String("abc").intern() == "abc") + " " + (new String("abc") == "abc")
                + " " + ("ab" + "c" == "abc") + " " + (new StringBuffer("x").append("y").toString().intern() == "xy"));
        char[] arr = s.toCharArray();
        p(arr.length + " " + arr[4] + " " + (int) "\u00e0\u00c9z".toUpperCase().charAt(0) + " "
                + (int) "\u00c0\u00de\u00d7".toLowerCase().charAt(1) + " " + (int) "\u00d7".toLowerCase().charAt(0));
        int[] idx = {-1, 0, 11, 12};
        for (int i = 0; i < idx.length; i++) {
            p(idx[i] + ": " + bounds(s, 0, idx[i], 0) + " / " + bounds(s, 2, idx[i], 0) + " / " + bounds(s, 5, idx[i], 0));
        }
        p(bounds(s, 1, 5, 3) + " " + bounds(s, 1, 0, 13) + " " + bounds(s, 1, -1, 2) + " " + bounds(s, 3, 13, 20)
                + " " + bounds(s, 3, 5, 2) + " " + bounds(s, 4, 10, 3) + " " + bounds(s, 4, -1, 1) + " " + bounds(s, 4, 2, -1));

        // StringBuffer
        StringBuffer b = new StringBuffer();
        b.append("abc").append(1).append('d').append(2L).append(true).append((String) null).append((Object) null)
                .append(new char[] {'x', 'y'}).append(0.5).append(1.0f);
        p(b + " " + b.length());
        StringBuffer sb = new StringBuffer("0123456789");
        p(sb.insert(0, "<").insert(sb.length(), '>').insert(5, 55) + " " + sb.reverse() + " " + sb.reverse());
        p(sb.delete(1, 4) + " " + sb.deleteCharAt(0) + " " + sb.replace(0, 2, "ABCD") + " " + sb.charAt(3) + " "
                + sb.indexOf("8") + " " + sb.substring(2, 5) + " " + sb.delete(5, 100));
        StringBuffer shared = new StringBuffer("shared");
        String before = shared.toString();
        shared.setCharAt(0, 'S');
        String afterSet = shared.toString();
        shared.setLength(3);
        shared.append("ZZ");
        String afterTruncate = shared.toString();
        shared.reverse();
        shared.insert(0, "i");
        p(before + " " + afterSet + " " + afterTruncate + " " + shared);
        StringBuffer grow = new StringBuffer(1);
        String snapshot = null;
        for (int i = 0; i < 100; i++) {
            grow.append((char) ('a' + i % 26));
            if (i == 50) {
                snapshot = grow.toString();
            }
        }
        p(grow.length() + " " + snapshot.length() + " " + snapshot.substring(45) + " " + grow.toString().substring(95));
        StringBuffer zero = new StringBuffer("abc");
        String keep = zero.toString();
        zero.setLength(0);
        zero.append("xyz");
        zero.setLength(5);
        p(keep + " " + zero.length() + " " + (int) zero.charAt(4) + " " + zero.capacity() + " "
                + new StringBuffer(5).capacity() + " " + new StringBuffer("ab").capacity());
        StringBuffer cap = new StringBuffer(4);
        cap.ensureCapacity(3);
        int c1 = cap.capacity();
        cap.ensureCapacity(5);
        p("capacity " + c1 + " " + cap.capacity());
        String concat = "";
        for (int i = 0; i < 10; i++) {
            concat += i;
        }
        p(concat + " " + concat.length());
        try {
            sb.setLength(-1);
            p("no exception");
        } catch (StringIndexOutOfBoundsException e) {
            p("setLength(-1) SIOOBE");
        }
        try {
            p("x".compareTo(null) + "");
        } catch (NullPointerException e) {
            p("compareTo(null) NPE");
        }
    }
}
