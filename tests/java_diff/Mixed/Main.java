// A mixed workload: everything compiled together, compared with the
// interpreter: string building, hashing, sorting, recursion, long and
// double arithmetic, exceptions in loops and objects in arrays.
import java.util.Hashtable;
import java.util.Vector;

public class Main {
    static class Node {
        long key;
        double weight;
        Node left, right;

        Node(long key, double weight) {
            this.key = key;
            this.weight = weight;
        }
    }

    static Node insert(Node root, long key, double weight) {
        if (root == null) return new Node(key, weight);
        if (key < root.key) root.left = insert(root.left, key, weight);
        else if (key > root.key) root.right = insert(root.right, key, weight);
        else root.weight += weight;
        return root;
    }

    static double sum(Node n, int depth) {
        if (n == null) return 0;
        return n.weight / (depth + 1) + sum(n.left, depth + 1) + sum(n.right, depth + 1);
    }

    static int height(Node n) {
        if (n == null) return 0;
        int l = height(n.left), r = height(n.right);
        return 1 + (l > r ? l : r);
    }

    static long mix(long x) {
        x ^= x >>> 33;
        x *= 0xff51afd7ed558ccdL;
        x ^= x >>> 33;
        x *= 0xc4ceb9fe1a85ec53L;
        x ^= x >>> 33;
        return x;
    }

    static void sort(long[] a, int lo, int hi) {
        if (hi - lo < 2) return;
        long p = a[(lo + hi) >>> 1];
        int i = lo, j = hi - 1;
        while (i <= j) {
            while (a[i] < p) i++;
            while (a[j] > p) j--;
            if (i <= j) {
                long t = a[i];
                a[i] = a[j];
                a[j] = t;
                i++;
                j--;
            }
        }
        sort(a, lo, j + 1);
        sort(a, i, hi);
    }

    static String describe(int i) {
        StringBuffer sb = new StringBuffer();
        sb.append('[').append(i).append(':');
        for (int k = 0; k < i % 5; k++) sb.append((char) ('a' + (i * 7 + k) % 26));
        sb.append(']');
        return sb.toString();
    }

    static int parse(String s) {
        try {
            return Integer.parseInt(s);
        } catch (NumberFormatException e) {
            return -s.length();
        }
    }

    static int divideAll(int[] xs, int d) {
        int total = 0;
        for (int i = 0; i < xs.length; i++) {
            try {
                total += xs[i] / (d - i % 3);
            } catch (ArithmeticException e) {
                total -= 1000;
            }
        }
        return total;
    }

    static double half(int i) {
        return i * 0.5;
    }

    static float quarter(int i) {
        return i * 0.25f;
    }

    static long wide(int i) {
        return i * 0x100000001L;
    }

    // Calls whose results nobody uses: the x87 stack must be left as found.
    static double discarded(int n) {
        double sum = 0;
        for (int i = 0; i < n; i++) {
            half(i);
            quarter(i);
            wide(i);
            sum += half(i) + 1.0;
        }
        return sum;
    }

    static boolean isNaN(float f) {
        boolean z = f != f;
        return z;
    }

    // A rounded call result stored to a local, then a condition built from
    // an argument, each with its register wanted where an operand is.
    static String stored(int bits) {
        float back = (float) half(bits);
        return (bits == 5 || bits == 7) + " " + back;
    }

    public static void main(String[] args) {
        Node root = null;
        for (int i = 0; i < 2000; i++) root = insert(root, mix(i) % 1000, i * 0.25);
        System.out.println("tree " + height(root) + " " + sum(root, 0));

        long[] a = new long[3000];
        for (int i = 0; i < a.length; i++) a[i] = mix(i * 31L + 7);
        sort(a, 0, a.length);
        boolean sorted = true;
        long check = 0;
        for (int i = 1; i < a.length; i++) {
            if (a[i - 1] > a[i]) sorted = false;
            check = check * 31 + a[i];
        }
        System.out.println("sorted " + sorted + " " + check);

        Hashtable table = new Hashtable();
        Vector order = new Vector();
        for (int i = 0; i < 300; i++) {
            String k = describe(i);
            if (!table.containsKey(k)) order.addElement(k);
            table.put(k, new Integer(i));
        }
        StringBuffer out = new StringBuffer();
        for (int i = 0; i < order.size(); i += 37) out.append(order.elementAt(i)).append('=').append(table.get(order.elementAt(i))).append(' ');
        System.out.println(out);

        String[] words = {"12", "-7", "x1", "2147483647", "", "99999999999", "+5", "0"};
        int p = 0;
        for (int i = 0; i < words.length; i++) p = p * 3 + parse(words[i]);
        System.out.println("parse " + p);

        int[] xs = new int[50];
        for (int i = 0; i < xs.length; i++) xs[i] = i * i - 100;
        System.out.println("divide " + divideAll(xs, 2) + " " + divideAll(xs, 1));

        double d = 1;
        float f = 1;
        for (int i = 1; i < 200; i++) {
            d = d * 1.0001 + Math.sqrt(i) / i;
            f = f * 0.999f + (float) i / 7;
        }
        System.out.println("fp " + d + " " + f + " " + (long) (d * 1e6) + " " + (int) f);
        System.out.println("discarded " + discarded(20));
        System.out.println("shapes " + isNaN(Float.NaN) + " " + isNaN(1f) + " " + stored(5) + " " + stored(6) + " "
                + (Thread.currentThread() == Thread.currentThread()) + " " + (half(3) * half(3)));
    }
}
