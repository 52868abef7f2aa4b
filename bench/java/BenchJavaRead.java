// SPDX-License-Identifier: Apache-2.0
import com.veyra.Zorave;
import com.veyra.zorave.IdCard;
import com.veyra.zorave.IdCardReader;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.PrintWriter;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * A full card read through the Java natives, beside the same read through the C exports, and
 * a read with the decoded card through the Java API (IdCardReader.read(), whose IdCard holds
 * the decoded fields, and one of them asked for), beside the C read in one call with SDT_DecodeCard. The C side is
 * read_on_port, a process of its own; each side reads an instant emulator of its own on a
 * pty (a port takes one handle), all in this run. The four reads take turns, one each in
 * every step and each in every place of a step in turn, so a change of the machine's load
 * weighs on all alike. Its launcher runs it, the C side and the emulators on one processor.
 * Prints the figures as "figure | name | value | unit" and fails when a
 * Java read costs more than 1.05 times its C counterpart.
 */
public final class BenchJavaRead {
    static final int STEPS = 3000;
    static final int WARMUP = 2000; // steps before timing: the Java code compiled, not interpreted
    static final int CALLS = 10000;
    static final double BUDGET = 1.05;
    static final int BAUD = 115200;

    interface Timed {
        double microseconds() throws Exception;
    }

    static void check(boolean ok, String what) {
        if (!ok)
            throw new IllegalStateException(what);
    }

    static double median(double[] values) {
        double[] v = values.clone();
        Arrays.sort(v);
        return v[v.length / 2];
    }

    static void figure(String name, double value, String unit) {
        System.out.printf("figure | %s | %.4f | %s%n", name, value, unit);
    }

    /** read_on_port on the same port, driven one request at a time. */
    static final class CSide implements AutoCloseable {
        final Process process;
        final PrintWriter in;
        final BufferedReader out;

        CSide(String program, String port) throws IOException {
            process = new ProcessBuilder(program, port).redirectError(ProcessBuilder.Redirect.INHERIT).start();
            in = new PrintWriter(process.getOutputStream(), true, StandardCharsets.UTF_8);
            out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
        }

        double ask(String request) throws IOException {
            in.println(request);
            String answer = out.readLine();
            check(answer != null, "the C side stopped");
            return Double.parseDouble(answer);
        }

        @Override
        public void close() throws InterruptedException {
            in.close();
            check(process.waitFor() == 0, "the C side failed");
        }
    }

    /** The emulator on a pty of its own (a port takes one handle at a time). */
    static final class Emulator implements AutoCloseable {
        final Process process;
        final String port;

        Emulator(String program, String card) throws IOException {
            process = new ProcessBuilder(List.of(program, "--until-stdin-closes", "--card", card))
                .redirectError(ProcessBuilder.Redirect.INHERIT).start();
            String line = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))
                .readLine();
            port = line == null ? null : line.trim();
        }

        @Override
        public void close() throws IOException, InterruptedException {
            process.getOutputStream().close();
            if (!process.waitFor(5, TimeUnit.SECONDS))
                process.destroyForcibly();
        }
    }

    public static void main(String[] args) throws Exception {
        String emulatorProgram = args[0], cProgram = args[1], card = args[2];
        try (Emulator forC = new Emulator(emulatorProgram, card);
            Emulator forNatives = new Emulator(emulatorProgram, card);
            Emulator forApi = new Emulator(emulatorProgram, card)) {
            check(forC.port != null && forNatives.port != null && forApi.port != null, "an emulator printed no port");
            run(forC.port, forNatives.port, forApi.port, cProgram);
        }
    }

    static void run(String cPort, String nativesPort, String apiPort, String cProgram) throws Exception {
        long handle = Zorave.SDTOpenDevice2(nativesPort, BAUD);
        check(handle != 0, "cannot open " + nativesPort);
        byte[] text = new byte[2048], photo = new byte[2048];
        int[] textLen = new int[1], photoLen = new int[1];
        double[] cUs = new double[STEPS], nativesUs = new double[STEPS];
        double[] cDecodedUs = new double[STEPS], apiUs = new double[STEPS];
        double cCallUs;
        try (CSide c = new CSide(cProgram, cPort); IdCardReader reader = IdCardReader.openSerial(apiPort, BAUD)) {
            Timed[] reads = {
                () -> c.ask("read"),
                () -> {
                    long t0 = System.nanoTime();
                    check(Zorave.SDTStartFindIDCard(handle, null) == 0x9F, "find");
                    check(Zorave.SDTSelectIDCard(handle, null) == 0x90, "select");
                    check(Zorave.SDTReadBaseMsg(handle, text, textLen, photo, photoLen) == 0x90, "read");
                    return (System.nanoTime() - t0) / 1e3;
                },
                () -> c.ask("decoded"),
                () -> {
                    long t0 = System.nanoTime();
                    IdCard card = reader.read();
                    check(card.name().isPresent(), "name"); // a field's text is made when asked for
                    return (System.nanoTime() - t0) / 1e3;
                },
            };
            double[][] us = {cUs, nativesUs, cDecodedUs, apiUs};
            for (int step = -WARMUP; step < STEPS; step++) {
                for (int k = 0; k < reads.length; k++) { // each read takes each place in turn
                    int which = (Math.floorMod(step, reads.length) + k) % reads.length;
                    double t = reads[which].microseconds();
                    if (step >= 0)
                        us[which][step] = t;
                }
            }
            double[] calls = new double[21];
            for (int i = 0; i < calls.length; i++)
                calls[i] = c.ask("call");
            cCallUs = median(calls);
        } finally {
            Zorave.SDTClosDevice(handle);
        }
        report(median(cUs) / 1e3, median(nativesUs) / 1e3, median(cDecodedUs) / 1e3, median(apiUs) / 1e3, cCallUs,
            javaCallUs());
    }

    // A native the guard refuses at once: the cost of crossing into the library and back.
    static double javaCallUs() {
        for (int i = 0; i < 20000; i++) // compiled before it is timed
            Zorave.SDTGetSAMStatus(0);
        double[] batches = new double[21];
        for (int b = 0; b < batches.length; b++) {
            long t0 = System.nanoTime();
            for (int i = 0; i < CALLS; i++)
                check(Zorave.SDTGetSAMStatus(0) == -1, "guard");
            batches[b] = (System.nanoTime() - t0) / 1e3 / CALLS;
        }
        return median(batches);
    }

    static void report(double cMs, double nativesMs, double cDecodedMs, double apiMs, double cCallUs,
        double callUs) {
        figure("card read, C exports (pty, instant emulator, median of " + STEPS + ")", cMs, "ms");
        figure("card read, Java natives", nativesMs, "ms");
        figure("Java natives read / C read", nativesMs / cMs, "ratio");
        figure("card read and decoded card, C (SDT_ReadCard, SDT_DecodeCard)", cDecodedMs, "ms");
        figure("card read and decoded card, Java API IdCardReader.read() and a field of it", apiMs, "ms");
        figure("Java API read and decoded card / C read and decoding", apiMs / cDecodedMs, "ratio");
        figure("C export call refused by the guard", cCallUs, "us");
        figure("Java native call refused by the guard", callUs, "us");
        figure("overhead per native call (JNI crossing)", callUs - cCallUs, "us");
        boolean within = nativesMs <= BUDGET * cMs && apiMs <= BUDGET * cDecodedMs;
        System.out.println(within ? "both Java reads within " + BUDGET + " x their C reads"
            : "a Java read costs more than " + BUDGET + " x its C read");
        if (!within)
            System.exit(1);
    }
}
