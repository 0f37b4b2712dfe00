// A local's new value must not reach its home while a load of its old
// value in the same block is still to be evaluated, even when a call in
// between evicts the register that holds the new value.
public class Main {
    static int calls;

    static int g(int x) {
        calls++;
        return x * 3;
    }

    // link[1] reads the old chain after the byte array's allocation.
    static int chain(int size, int links) {
        Object[] chain = null;
        for (int n = 0; n < links; n++) {
            Object[] link = new Object[2];
            link[0] = new byte[size];
            link[1] = chain;
            chain = link;
        }
        int count = 0;
        for (Object[] l = chain; l != null; l = (Object[]) l[1]) count++;
        return count;
    }

    // prev is stored after a call and read before it.
    static int shiftRight(int[] a) {
        int prev = -1;
        for (int i = 0; i < a.length; i++) {
            int[] box = new int[1];
            box[0] = prev;
            prev = a[i];
            a[i] = box[0] + g(i);
        }
        return prev;
    }

    // The same with a long and with a String built across a call.
    static long longs(int n) {
        long last = 7;
        long sum = 0;
        for (int i = 0; i < n; i++) {
            long[] box = new long[1];
            box[0] = last;
            last = g(i) + 1L;
            sum = sum * 31 + box[0];
        }
        return sum + last;
    }

    static String strings(int n) {
        String s = "x";
        String t = "";
        for (int i = 0; i < n; i++) {
            Object[] box = new Object[1];
            box[0] = s;
            s = "s" + g(i);
            t = t + box[0];
        }
        return t + "|" + s;
    }

    public static void main(String[] args) {
        System.out.println(chain(100, 40) + " " + chain(3, 1) + " " + chain(0, 0));
        int[] a = {5, 6, 7, 8};
        int last = shiftRight(a);
        System.out.println(last + " " + a[0] + " " + a[1] + " " + a[2] + " " + a[3]);
        System.out.println(longs(6));
        System.out.println(strings(4));
        System.out.println(calls);
    }
}
