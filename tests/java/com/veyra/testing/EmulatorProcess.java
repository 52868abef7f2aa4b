// SPDX-License-Identifier: Apache-2.0
package com.veyra.testing;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.net.StandardProtocolFamily;
import java.net.UnixDomainSocketAddress;
import java.nio.ByteBuffer;
import java.nio.channels.SocketChannel;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.concurrent.TimeUnit;

/**
 * The reader emulator as a child process serving a pseudo-terminal. It ends when its
 * standard input closes: on {@link #close()}, and also when this virtual machine dies. With
 * {@link #controlled} it keeps a link to its pty and takes commands on a control socket, both
 * in a temporary directory that {@link #close()} removes.
 */
public final class EmulatorProcess implements AutoCloseable {
    private final Process process;
    private final String port;
    private final Path dir; // null: no control socket

    private EmulatorProcess(String card, String fault, boolean controlled) throws IOException {
        List<String> command = new ArrayList<>(List.of(property("zorave.emulator"), "--until-stdin-closes"));
        dir = controlled ? Files.createTempDirectory("zorave_emulator") : null;
        if (controlled)
            command.addAll(List.of("--link", dir.resolve("reader").toString(), "--control-socket", socket().toString()));
        if (card != null) {
            command.add("--card");
            command.add(card.equals("none") ? card : cardFile(card).toString());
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
        return new EmulatorProcess(null, null, false);
    }

    /** An emulator with one of the shipped cards ("resident", "permit", "foreigner", "rare") in its field. */
    public static EmulatorProcess withCard(String name) throws IOException {
        return new EmulatorProcess(name, null, false);
    }

    /** As {@link #withCard}, every reply spoilt by a fault of the emulator's --fault (KIND[=N]). */
    public static EmulatorProcess withCardAndFault(String name, String fault) throws IOException {
        return new EmulatorProcess(name, fault, false);
    }

    /** An emulator behind a link, with a card ("none" for an empty field), taking {@link #command}s. */
    public static EmulatorProcess controlled(String card) throws IOException {
        return new EmulatorProcess(card, null, true);
    }

    /** Runs one control command ("place permit", "unplug", ...) and returns the emulator's "ok ..." answer. */
    public String command(String line) throws IOException {
        try (SocketChannel channel = SocketChannel.open(StandardProtocolFamily.UNIX)) {
            channel.connect(UnixDomainSocketAddress.of(socket()));
            channel.write(ByteBuffer.wrap((line + "\n").getBytes(StandardCharsets.UTF_8)));
            ByteBuffer answer = ByteBuffer.allocate(4096);
            while (answer.position() == 0 || answer.get(answer.position() - 1) != '\n')
                if (channel.read(answer) < 0)
                    break;
            String text = new String(answer.array(), 0, answer.position(), StandardCharsets.UTF_8).trim();
            if (!text.startsWith("ok"))
                throw new IOException("emulator command " + line + ": " + text);
            return text;
        }
    }

    private Path socket() {
        return dir.resolve("control");
    }

    public static Path cardFile(String name) {
        return Path.of(property("zorave.cards"), name + ".card");
    }

    /** The path to open: the pty, or the link to it. */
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
        if (dir != null) {
            // What the emulator made there, by name: a directory is not listed, which a
            // 32-bit virtual machine under a 64-bit kernel's emulation cannot always do.
            try {
                Files.deleteIfExists(dir.resolve("reader"));
                Files.deleteIfExists(socket());
                Files.delete(dir);
            } catch (IOException e) {
                throw new IllegalStateException(e);
            }
        }
    }

    public static String property(String name) {
        String value = System.getProperty(name);
        if (value == null)
            throw new IllegalStateException("-D" + name + " is not set (CTest sets it)");
        return value;
    }
}
