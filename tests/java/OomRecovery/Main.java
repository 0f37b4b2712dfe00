// Runs out of memory (with -Xmx16m) several ways, drops what it held and
// allocates again: large arrays, many small objects, and a mix, each time
// followed by allocations as large as the heap allows. Every allocation
// after the drop must succeed. The structures are tables rather than
// chains, so that a stray word on a native stack keeps at most a piece.
public class Main {
    static class Node {
        int[] data = new int[6];
    }

    static Object hold;

    static int fillWithArrays() {
        Object[] table = new Object[4096];
        int n = 0;
        try {
            while (true) {
                table[n] = new byte[1 << 20];
                n++;
            }
        } catch (OutOfMemoryError e) {
            table = null;
        }
        return n;
    }

    static int fillWithNodes() {
        Object[] table = new Object[4096];
        int n = 0;
        try {
            while (true) {
                Node[] block = new Node[1000];
                table[n / 1000] = block;
                for (int i = 0; i < block.length; i++) {
                    block[i] = new Node();
                    n++;
                }
            }
        } catch (OutOfMemoryError e) {
            table = null;
        }
        return n;
    }

    static int fillMixed() {
        int n = 0;
        try {
            Object[] table = new Object[1 << 16];
            hold = table;
            while (true) {
                table[n % table.length] = (n & 1) == 0 ? (Object) new long[(n % 64) * 64] : new Node();
                n++;
                if (n % table.length == 0) {
                    Object[] next = new Object[1 << 16];
                    next[0] = table;
                    table = next;
                    hold = table;
                }
            }
        } catch (OutOfMemoryError e) {
            hold = null;
        }
        return n;
    }

    // Allocations that only fit when what was dropped is really free.
    static boolean allocateAgain() {
        for (int round = 0; round < 3; round++) {
            byte[] big = new byte[6 << 20];
            big[big.length - 1] = 1;
            Node[] nodes = new Node[50000];
            for (int i = 0; i < nodes.length; i++) {
                nodes[i] = new Node();
            }
            if (big[big.length - 1] != 1 || nodes[nodes.length - 1] == null) {
                return false;
            }
            // Dropped before the next round's allocations.
            big = null;
            nodes = null;
        }
        return true;
    }

    public static void main(String[] args) {
        System.out.println("arrays filled: " + (fillWithArrays() > 4));
        System.out.println("allocates again: " + allocateAgain());
        System.out.println("nodes filled: " + (fillWithNodes() > 1000));
        System.out.println("allocates again: " + allocateAgain());
        System.out.println("mixed filled: " + (fillMixed() > 1000));
        System.out.println("allocates again: " + allocateAgain());
    }
}
