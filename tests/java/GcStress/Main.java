// Allocates many times the heap limit (run with -Xmx16m) while a live
// structure of lists, arrays and strings stays reachable; every round checks
// that nothing in it was freed or overwritten.
public class Main {
    static class Node {
        int id;
        long check;
        Node next;
        int[] payload;
        String name;

        Node(int id, Node next) {
            this.id = id;
            this.next = next;
            this.check = id * 0x9E3779B97F4A7C15L;
            this.payload = new int[id % 17 + 1];
            for (int i = 0; i < payload.length; i++) {
                payload[i] = id ^ i;
            }
            this.name = "node" + id;
        }

        boolean valid() {
            if (check != id * 0x9E3779B97F4A7C15L || payload.length != id % 17 + 1 || !name.equals("node" + id)) {
                return false;
            }
            for (int i = 0; i < payload.length; i++) {
                if (payload[i] != (id ^ i)) {
                    return false;
                }
            }
            return true;
        }
    }

    static Node live;
    static Object[] table = new Object[256];

    static int verify(int expected) {
        int count = 0;
        for (Node n = live; n != null; n = n.next) {
            if (!n.valid()) {
                System.out.println("corrupt node " + n.id);
                return -1;
            }
            count++;
        }
        for (int i = 0; i < table.length; i++) {
            byte[] a = (byte[]) table[i];
            if (a.length != i * 8 + 2 || a[0] != (byte) i || a[a.length - 1] != (byte) ~i) {
                System.out.println("corrupt array " + i);
                return -1;
            }
        }
        return count == expected ? count : -count;
    }

    public static void main(String[] args) {
        for (int i = 0; i < 2000; i++) {
            live = new Node(i, live);
        }
        for (int i = 0; i < table.length; i++) {
            byte[] a = new byte[i * 8 + 2];
            a[0] = (byte) i;
            a[a.length - 1] = (byte) ~i;
            table[i] = a;
        }
        long allocated = 0;
        int rounds = 40;
        int ok = 0;
        for (int round = 0; round < rounds; round++) {
            // About 10 MB of garbage per round, in small and large pieces.
            Object keep = null;
            for (int j = 0; j < 20000; j++) {
                Object g;
                switch (j % 4) {
                    case 0: g = new int[16]; allocated += 80; break;
                    case 1: g = new Node(j, null); allocated += 120; break;
                    case 2: g = new StringBuffer().append(j).append("garbage").toString(); allocated += 80; break;
                    default: g = new long[(j % 50) * 40]; allocated += (j % 50) * 320 + 16; break;
                }
                if (j % 1000 == 0) {
                    keep = g;
                }
            }
            byte[] big = new byte[1 << 20];
            big[big.length - 1] = 1;
            allocated += big.length;
            if (keep == null) {
                System.out.println("lost keep");
            }
            // Replace a slice of the live list so old live nodes become garbage too.
            Node n = live;
            for (int k = 0; k < round; k++) {
                n = n.next;
            }
            n.next = new Node(n.next.id, n.next.next);
            if (verify(2000) == 2000) {
                ok++;
            }
        }
        System.out.println("rounds ok " + ok + " of " + rounds);
        System.out.println("allocated more than 400 MB " + (allocated > 400L * 1024 * 1024));
        System.out.println("final check " + verify(2000));
    }
}
