// SPDX-License-Identifier: Apache-2.0
import com.veyra.zorave.CardEvent;
import com.veyra.zorave.CardWatcher;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import java.util.List;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;

/**
 * How long after the library's watcher an event reaches the listener of a CardWatcher. The
 * library's moment is when SDT_WatcherNext returns with the event, noted by the watcher stamp
 * preloaded into this virtual machine (libraryNanos()); the face's, when the listener has the
 * event (System.nanoTime(), the same clock). Cards are placed and taken away by the emulator's
 * commands on its standard input, each change waited for before the next; the first changes
 * warm the code up and are not timed. Prints the figures as "figure | name | value | unit"
 * and fails when the 95th percentile exceeds 2 ms.
 *
 * <p>usage: BenchJavaEvents EMULATOR STAMP_LIBRARY [CHANGES] (an even number; 200 by default)
 */
public final class BenchJavaEvents {
    static final double BOUND_MS = 2.0;
    static final int WARMUP = 40; // changes: class loading and the first compilations
    static final int BAUD = 115200;
    static final long EVENT_WAIT_S = 5;

    /** The preloaded stamp's moment of the last event, CLOCK_MONOTONIC nanoseconds; 0 before any. */
    static native long libraryNanos();

    record Arrival(CardEvent.Kind kind, long libraryNs, long afterLibraryNs) {
    }

    static void check(boolean ok, String what) {
        if (!ok)
            throw new IllegalStateException(what);
    }

    /** The emulator with an empty field, taking its commands on standard input. */
    static final class Emulator implements AutoCloseable {
        final Process process;
        final OutputStream commands;
        final String port;

        Emulator(String program) throws IOException {
            ProcessBuilder builder = new ProcessBuilder(List.of(program, "--until-stdin-closes", "--card", "none"))
                .redirectError(ProcessBuilder.Redirect.DISCARD);
            builder.environment().remove("LD_PRELOAD"); // the stamp is for this virtual machine only
            process = builder.start();
            commands = process.getOutputStream();
            String line = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8))
                .readLine();
            port = line == null ? null : line.trim();
        }

        void command(String line) throws IOException {
            commands.write((line + "\n").getBytes(StandardCharsets.UTF_8));
            commands.flush();
        }

        @Override
        public void close() throws IOException, InterruptedException {
            commands.close();
            if (!process.waitFor(5, TimeUnit.SECONDS)) {
                process.destroyForcibly();
                process.waitFor();
            }
        }
    }

    static double percentile(double[] sorted, double p) {
        return sorted[Math.min(sorted.length - 1, (int) (p * sorted.length))];
    }

    static void figure(String name, double value, String unit) {
        System.out.printf("figure | %s | %.3f | %s%n", name, value, unit);
    }

    public static void main(String[] args) throws Exception {
        System.load(args[1]); // already in the process, preloaded: this finds libraryNanos
        int changes = args.length > 2 ? Integer.parseInt(args[2]) : 200;
        changes += changes % 2; // as many removals as placements
        double[] ms = new double[changes];
        BlockingQueue<Arrival> arrivals = new LinkedBlockingQueue<>();
        try (Emulator emulator = new Emulator(args[0])) {
            check(emulator.port != null, "the emulator printed no port");
            try (CardWatcher watcher = CardWatcher.watchSerial(emulator.port, BAUD, event -> {
                long now = System.nanoTime();
                long library = libraryNanos();
                arrivals.add(new Arrival(event.kind(), library, now - library));
            })) {
                for (int k = -WARMUP; k < changes; k++) {
                    boolean place = Math.floorMod(k, 2) == 0;
                    emulator.command(place ? "place resident" : "remove");
                    Arrival a = arrivals.poll(EVENT_WAIT_S, TimeUnit.SECONDS);
                    check(a != null, "no event within " + EVENT_WAIT_S + " s");
                    check(a.kind() == (place ? CardEvent.Kind.CARD_PLACED : CardEvent.Kind.CARD_REMOVED),
                        "unexpected event " + a.kind());
                    check(a.libraryNs() != 0, "no watcher stamp: is it preloaded?");
                    if (k >= 0)
                        ms[k] = a.afterLibraryNs() / 1e6;
                }
            }
        }
        Arrays.sort(ms);
        double p95 = percentile(ms, 0.95);
        figure("event after the library's, Java CardWatcher listener (median of " + changes + ")",
            percentile(ms, 0.5), "ms");
        figure("event after the library's, Java CardWatcher listener, 95th percentile", p95, "ms");
        boolean within = p95 <= BOUND_MS;
        System.out.println("events " + (within ? "within " : "later than ") + BOUND_MS + " ms of the library's");
        if (!within)
            System.exit(1);
    }
}
