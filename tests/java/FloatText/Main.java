// Floating-point text both ways: Double.toString and Float.toString give the
// shortest digits that identify the value, in plain notation from 1e-3 up to
// 1e7 and in computerized scientific notation outside; parseDouble and
// parseFloat accept Java's grammar and reject anything else.
public class Main {
    static String parse(String s) {
        try {
            return Double.parseDouble(s) + "/" + Float.parseFloat(s);
        } catch (NumberFormatException e) {
            return "NFE";
        }
    }

    public static void main(String[] args) {
        double[] ds = {0.0, -0.0, 1.0, -1.5, 0.1, 0.3, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, 100.0, 1234567.0, 9999999.0,
                       10000000.0, 12345678.9, 0.001, 0.00099, 1.0E-4, 123.456, 1.0E21, 1.0E22, 1.0E23, 5.0E-324,
                       4.9E-324, Double.MAX_VALUE, Double.MIN_VALUE, 2.2250738585072014E-308, Math.PI, Math.E,
                       Double.NaN, Double.POSITIVE_INFINITY, Double.NEGATIVE_INFINITY, 1.0E100, -1.0E-100,
                       9007199254740993.0, 0.5, 0.25, 0.125, 1.0E7 - 1.0E-9};
        for (int i = 0; i < ds.length; i++) {
            System.out.println(ds[i]);
        }
        float[] fs = {0.0f, -0.0f, 1.0f, 0.1f, 1.0f / 3, 16777216.0f, 16777217.0f, 1.0E7f, 9999999.0f, 0.001f,
                      1.0E-4f, Float.MAX_VALUE, Float.MIN_VALUE, 1.17549435E-38f, 3.14159265f, 1.0E10f, 100.5f,
                      Float.NaN, Float.NEGATIVE_INFINITY};
        for (int i = 0; i < fs.length; i++) {
            System.out.println(fs[i]);
        }
        String[] texts = {"1", "-2.5", "  3.25  ", "1e3", "1E-3", ".5", "5.", "+7", "0x10", "1.5f", "2.5d", "NaN",
                          "-Infinity", "Infinity", "1e400", "1e-400", "", " ", "abc", "1.2.3", "--1", "1e", "0.1"};
        for (int i = 0; i < texts.length; i++) {
            System.out.println("[" + texts[i] + "] " + parse(texts[i]));
        }
        System.out.println(Double.valueOf("2.75").doubleValue() + " " + new Float("0.75").floatValue() + " "
                + Double.toString(1.0E-5) + " " + Float.toString(1.0E-5f) + " " + String.valueOf(1.0E15));
    }
}
