import java.io.BufferedReader;
import java.io.InputStreamReader;
import java.io.PrintStream;
import java.io.PrintWriter;
import java.io.StringWriter;

import org.eclipse.jdt.core.compiler.batch.BatchCompiler;

/**
 * Keeps ecj warm for the fuzzer: each line on standard input is one ecj
 * command line (arguments separated by tabs); the answer is a line
 * "OK <n>" or "FAIL <n>" followed by n characters of ecj's messages.
 */
public class EcjServer {
    public static void main(String[] args) throws Exception {
        BufferedReader in = new BufferedReader(new InputStreamReader(System.in, "UTF-8"));
        PrintStream out = new PrintStream(System.out, false, "UTF-8");
        String line;
        while ((line = in.readLine()) != null) {
            StringWriter messages = new StringWriter();
            PrintWriter writer = new PrintWriter(messages);
            boolean ok;
            try {
                ok = BatchCompiler.compile(line.split("\t"), writer, writer, null);
            } catch (Throwable t) {
                t.printStackTrace(writer);
                ok = false;
            }
            writer.flush();
            String text = messages.toString();
            out.print((ok ? "OK " : "FAIL ") + text.length() + "\n" + text);
            out.flush();
        }
    }
}
