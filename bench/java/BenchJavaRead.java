import com.veyra.Zorave;
import com.veyra.zorave.IdCardReader;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.HashMap;
import java.util.List;
import java.util.Map;
import java.util.concurrent.TimeUnit;

/**
 * A full card read through the Java natives and through the Java API, beside the same read
 * through the C exports, all against one instant emulator on a pty in this run. Prints the
 * figures as "figure | name | value | unit" and fails when a Java read costs more than
 * 1.05 times the C read.
 */
public final class BenchJavaRead {
    static final int ROUNDS = 15;
    static final int RUNS = 200;
    static final int WARMUP = 2000; // reads before timing: the API code compiled, not interpreted
    static final int CALLS = 10000;
    static final double BUDGET = 1.05;

    interface Run {
        void run() throws Exception;
    }

    static double medianMs(int runs, Run r) throws Exception {
        double[] ms = new double[runs];
        for (int i = 0; i < runs; i++) {
            long t0 = System.nanoTime();
            r.run();
            ms[i] = (System.nanoTime() - t0) / 1e6;
        }
        Arrays.sort(ms);
        return ms[runs / 2];
    }

    static void check(boolean ok, String what) {
        if (!ok)
            throw new IllegalStateException(what);
    }

    /** Runs the C side on the port; its "name value" lines. */
    static Map<String, Double> cSide(String program, String port) throws Exception {
        Process p = new ProcessBuilder(program, port, Integer.toString(RUNS), Integer.toString(WARMUP))
            .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        Map<String, Double> values = new HashMap<>();
        try (BufferedReader out = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8))) {
            for (String line; (line = out.readLine()) != null;) {
                String[] f = line.split(" ");
                values.put(f[0], Double.parseDouble(f[1]));
            }
        }
        check(p.waitFor() == 0, "the C side failed");
        return values;
    }

    static void figure(String name, double value, String unit) {
        System.out.printf("figure | %s | %.4f | %s%n", name, value, unit);
    }

    public static void main(String[] args) throws Exception {
        String emulatorProgram = args[0], cProgram = args[1], card = args[2];
        Process emulator = new ProcessBuilder(List.of(emulatorProgram, "--until-stdin-closes", "--card", card))
            .redirectError(ProcessBuilder.Redirect.INHERIT).start();
        try {
            String port = new BufferedReader(new InputStreamReader(emulator.getInputStream(), StandardCharsets.UTF_8))
                .readLine();
            check(port != null, "the emulator printed no port");
            run(port.trim(), cProgram);
        } finally {
            emulator.getOutputStream().close();
            if (!emulator.waitFor(5, TimeUnit.SECONDS))
                emulator.destroyForcibly();
        }
    }

    static double median(double[] values) {
        double[] v = values.clone();
        Arrays.sort(v);
        return v[v.length / 2];
    }

    // Rounds of C, natives and API reads one after the other, so that a change of the
    // machine's load during the run weighs on all three alike.
    static void run(String port, String cProgram) throws Exception {
        long handle = Zorave.SDTOpenDevice2(port, 115200);
        check(handle != 0, "cannot open " + port);
        byte[] text = new byte[2048], photo = new byte[2048];
        int[] textLen = new int[1], photoLen = new int[1];
        Run nativesRead = () -> {
            check(Zorave.SDTStartFindIDCard(handle, null) == 0x9F, "find");
            check(Zorave.SDTSelectIDCard(handle, null) == 0x90, "select");
            check(Zorave.SDTReadBaseMsg(handle, text, textLen, photo, photoLen) == 0x90, "read");
        };
        try (IdCardReader reader = IdCardReader.openSerial(port, 115200)) {
            Run apiRead = () -> check(!reader.read().name().isEmpty(), "name");
            for (int i = 0; i < WARMUP; i++) {
                nativesRead.run();
                apiRead.run();
            }
            double[] cMs = new double[ROUNDS], nativesMs = new double[ROUNDS], apiMs = new double[ROUNDS];
            double[] cCallUs = new double[ROUNDS];
            for (int r = 0; r < ROUNDS; r++) {
                Map<String, Double> c = cSide(cProgram, port);
                cMs[r] = c.get("c_read_ms");
                cCallUs[r] = c.get("c_call_us");
                boolean nativesFirst = r % 2 == 0; // neither Java figure always follows the C one
                if (nativesFirst)
                    nativesMs[r] = medianMs(RUNS, nativesRead);
                apiMs[r] = medianMs(RUNS, apiRead);
                if (!nativesFirst)
                    nativesMs[r] = medianMs(RUNS, nativesRead);
            }
            double[] nativesRatio = new double[ROUNDS], apiRatio = new double[ROUNDS];
            for (int r = 0; r < ROUNDS; r++) {
                nativesRatio[r] = nativesMs[r] / cMs[r];
                apiRatio[r] = apiMs[r] / cMs[r];
            }
            report(median(cMs), median(nativesMs), median(apiMs), median(nativesRatio), median(apiRatio),
                median(cCallUs), javaCallUs());
        } finally {
            Zorave.SDTClosDevice(handle);
        }
    }

    // A native the guard refuses at once: the cost of crossing into the library and back.
    static double javaCallUs() throws Exception {
        for (int i = 0; i < 20000; i++) // compiled before it is timed
            Zorave.SDTGetSAMStatus(0);
        return medianMs(21, () -> {
            for (int i = 0; i < CALLS; i++)
                check(Zorave.SDTGetSAMStatus(0) == -1, "guard");
        }) * 1000.0 / CALLS;
    }

    // The ratios are taken round by round (each Java figure against the C figure just before
    // it), then their median: the load of the machine changes more between rounds than within.
    static void report(double cMs, double nativesMs, double apiMs, double nativesRatio, double apiRatio,
        double cCallUs, double callUs) {
        String runs = ROUNDS + " rounds of " + RUNS;
        figure("card read, C exports (pty, instant emulator, median of " + runs + ")", cMs, "ms");
        figure("card read, Java natives", nativesMs, "ms");
        figure("card read, Java API IdCardReader.read() with text decoding", apiMs, "ms");
        figure("Java natives read / C read", nativesRatio, "ratio");
        figure("Java API read / C read", apiRatio, "ratio");
        figure("C export call refused by the guard", cCallUs, "us");
        figure("Java native call refused by the guard", callUs, "us");
        figure("overhead per native call (JNI crossing)", callUs - cCallUs, "us");
        boolean within = nativesRatio <= BUDGET && apiRatio <= BUDGET;
        System.out.println(within ? "both Java reads within " + BUDGET + " x the C read"
            : "a Java read costs more than " + BUDGET + " x the C read");
        if (!within)
            System.exit(1);
    }
}
