// Methods whose graphs hold the loop shapes the persisted form must carry.
class LoopShapes {
    static int oneLoop(int n) {
        int s = 0;
        for (int i = 0; i < n; i++) s += i;
        return s;
    }

    static int nestedLoops(int n) {
        int s = 0;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < i; j++)
                for (int k = 0; k < j; k++) s += k ^ i;
        return s;
    }

    static int severalExits(int[] a, int key) {
        int i = 0;
        while (i < a.length) {
            if (a[i] == key) return i;
            if (a[i] < 0) break;
            i++;
        }
        return -1 - i;
    }

    static int handlerInLoop(int[] a, int n) {
        int s = 0;
        for (int i = 0; i < n; i++) {
            try {
                s += a[i];
            } catch (RuntimeException e) {
                s--;
            }
        }
        return s;
    }
}
