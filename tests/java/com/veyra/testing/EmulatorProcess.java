package com.veyra.testing;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * The reader emulator as a child process serving a pseudo-terminal. It ends when its
 * standard input closes: on {@link #close()}, and also when this virtual machine dies.
 */
public final class EmulatorProcess implements AutoCloseable {
    private final Process process;
    private final String port;

    private EmulatorProcess(String card, String fault) throws IOException {
        List<String> command = new ArrayList<>(List.of(property("zorave.emulator"), "--until-stdin-closes"));
        if (card != null) {
            command.add("--card");
            command.add(cardFile(card).toString());
        }
        if (fault != null) {
            command.add("--fault");
            command.add(fault);
        }
        process = new ProcessBuilder(command).redirectError(ProcessBuilder.Redirect.INHERIT).start();
        BufferedReader out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
        String line = out.readLine();
        if (line == null) {
            close();
            throw new IOException("the emulator printed no port");
        }
        port = line.trim();
    }

    /** An emulator with no card in its field. */
    public static EmulatorProcess empty() throws IOException {
        return new EmulatorProcess(null, null);
    }

    /** An emulator with one of the shipped cards ("resident", "permit", "foreigner") in its field. */
    public static EmulatorProcess withCard(String name) throws IOException {
        return new EmulatorProcess(name, null);
    }

    /** As {@link #withCard}, every reply spoilt by a fault of the emulator's --fault (KIND[=N]). */
    public static EmulatorProcess withCardAndFault(String name, String fault) throws IOException {
        return new EmulatorProcess(name, fault);
    }

    public static Path cardFile(String name) {
        return Path.of(property("zorave.cards"), name + ".card");
    }

    public String port() {
        return port;
    }

    @Override
    public void close() {
        try {
            process.getOutputStream().close();
            if (!process.waitFor(5, TimeUnit.SECONDS)) {
                process.destroyForcibly();
                process.waitFor();
            }
        } catch (IOException | InterruptedException e) {
            process.destroyForcibly();
        }
    }

    public static String property(String name) {
        String value = System.getProperty(name);
        if (value == null)
            throw new IllegalStateException("-D" + name + " is not set (CTest sets it)");
        return value;
    }
}
