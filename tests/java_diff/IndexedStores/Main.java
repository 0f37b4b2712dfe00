// Int array stores whose index and value come from other int arrays, with
// arrays swapped between rounds (the shape of a permutation loop).
public class Main {
    static long compose(int[] p, int rounds) {
        int n = p.length;
        int[] cur = new int[n], next = new int[n];
        for (int i = 0; i < n; i++) cur[i] = i;
        long check = 0;
        for (int r = 0; r < rounds; r++) {
            for (int i = 0; i < n; i++) next[i] = p[cur[i]];
            int[] t = cur; cur = next; next = t;
            check = check * 31 + cur[r % n];
        }
        return check;
    }

    static void scatter(int[] p, int[] into, int[] from) {
        for (int i = 0; i < p.length; i++) into[p[i]] = from[i];
    }

    public static void main(String[] args) {
        int[] p = new int[37];
        int seed = 5;
        for (int i = 0; i < p.length; i++) p[i] = i;
        for (int i = p.length - 1; i > 0; i--) {
            seed = seed * 1103515245 + 12345;
            int j = (seed >>> 1) % (i + 1);
            int t = p[i]; p[i] = p[j]; p[j] = t;
        }
        System.out.println("compose " + compose(p, 10) + " " + compose(p, 37));
        int[] inv = new int[p.length], from = new int[p.length];
        for (int i = 0; i < p.length; i++) from[i] = i;
        scatter(p, inv, from);
        int bad = 0;
        for (int i = 0; i < p.length; i++) if (p[inv[i]] != i) bad++;
        System.out.println("inverse " + bad);
    }
}
