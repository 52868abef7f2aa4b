// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNotNull;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertSame;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.veyra.testing.EmulatorProcess;

import java.util.Optional;
import java.util.concurrent.BlockingQueue;
import java.util.concurrent.LinkedBlockingQueue;
import java.util.concurrent.TimeUnit;
import java.util.concurrent.atomic.AtomicReference;

import org.junit.jupiter.api.Test;

/** The watcher's events, from the emulator's control commands. */
class CardWatcherTest {
    static final int BAUD = 115200;

    static CardEvent next(BlockingQueue<CardEvent> events) throws InterruptedException {
        CardEvent e = events.poll(10, TimeUnit.SECONDS);
        assertNotNull(e, "no event within 10 s");
        return e;
    }

    @Test
    void cardsComingAndGoingAndTheReaderLostAndBack() throws Exception {
        BlockingQueue<CardEvent> events = new LinkedBlockingQueue<>();
        AtomicReference<Thread> listenerThread = new AtomicReference<>();
        try (EmulatorProcess emulator = EmulatorProcess.controlled("none")) {
            Thread watcherThread;
            CardWatcher watcher = CardWatcher.watchSerial(emulator.port(), BAUD, e -> {
                listenerThread.set(Thread.currentThread());
                events.add(e);
            });
            try {
                emulator.command("place permit");
                CardEvent placed = next(events);
                assertEquals(CardEvent.Kind.CARD_PLACED, placed.kind());
                assertEquals(Optional.of("陈样本"), placed.card().orElseThrow().name());
                assertEquals(Optional.empty(), placed.failure());
                assertFalse(placed.toString().contains("陈样本"), placed.toString());
                watcherThread = listenerThread.get();
                assertTrue(watcherThread != Thread.currentThread());

                emulator.command("remove");
                assertEquals(CardEvent.Kind.CARD_REMOVED, next(events).kind());

                emulator.command("place resident");
                assertEquals(Optional.of("李测试"), next(events).card().orElseThrow().name());
                emulator.command("unplug");
                assertEquals(CardEvent.Kind.CARD_REMOVED, next(events).kind()); // the card goes with the reader
                CardEvent lost = next(events);
                assertEquals(CardEvent.Kind.READER_LOST, lost.kind());
                assertTrue(lost.failure().isPresent());
                assertEquals(Optional.empty(), lost.card());

                emulator.command("plug");
                assertEquals(CardEvent.Kind.READER_BACK, next(events).kind());
                // The card still in the field is read again on the reader back.
                assertEquals(CardEvent.Kind.CARD_PLACED, next(events).kind());
            } finally {
                watcher.close();
            }
            // Closed: the thread has ended, and nothing more comes.
            assertFalse(watcherThread.isAlive());
            emulator.command("remove");
            assertNull(events.poll(500, TimeUnit.MILLISECONDS));
        }
    }

    @Test
    void aCardFoundButNotReadIsOneReadFailedEventWithTheStepAndTheReadersStatus() throws Exception {
        BlockingQueue<CardEvent> events = new LinkedBlockingQueue<>();
        try (EmulatorProcess emulator = EmulatorProcess.controlled("none")) {
            CardWatcher watcher = CardWatcher.watchSerial(emulator.port(), BAUD, events::add);
            try {
                emulator.command("fault read-fails");
                emulator.command("place resident");
                CardEvent failed = next(events);
                assertEquals(CardEvent.Kind.READ_FAILED, failed.kind());
                assertEquals(Optional.empty(), failed.card());
                ReaderException why = failed.failure().orElseThrow();
                assertSame(RefusedException.class, why.getClass());
                assertEquals(0x41, why.code());
                assertEquals(ReaderException.Step.READ_BLOCKS, why.step());
                assertTrue(failed.toString().startsWith("READ_FAILED: read card"), failed.toString());
                emulator.command("clear");
                assertNull(events.poll(300, TimeUnit.MILLISECONDS), "not read again while it lies there");
                emulator.command("remove");
                assertEquals(CardEvent.Kind.CARD_REMOVED, next(events).kind());
                emulator.command("place resident");
                assertEquals(Optional.of("李测试"), next(events).card().orElseThrow().name());
            } finally {
                watcher.close();
            }
        }
    }

    @Test
    void aListenerThatThrowsDoesNotStopTheWatcherAndMayCloseIt() throws Exception {
        BlockingQueue<CardEvent> events = new LinkedBlockingQueue<>();
        AtomicReference<Throwable> uncaught = new AtomicReference<>();
        AtomicReference<CardWatcher> self = new AtomicReference<>();
        try (EmulatorProcess emulator = EmulatorProcess.controlled("none")) {
            CardWatcher watcher = CardWatcher.watchSerial(emulator.port(), BAUD, e -> {
                Thread.currentThread().setUncaughtExceptionHandler((t, x) -> uncaught.set(x));
                events.add(e);
                if (e.kind() == CardEvent.Kind.CARD_PLACED)
                    throw new IllegalStateException("listener failed");
                self.get().close(); // from the listener itself: returns at once
            });
            self.set(watcher);
            emulator.command("place resident");
            assertEquals(CardEvent.Kind.CARD_PLACED, next(events).kind());
            emulator.command("remove");
            assertEquals(CardEvent.Kind.CARD_REMOVED, next(events).kind());
            assertSame(IllegalStateException.class, uncaught.get().getClass());
            emulator.command("place permit");
            assertNull(events.poll(500, TimeUnit.MILLISECONDS), "closed by the listener");
            watcher.close(); // again, from here: waits for the thread, which has ended
        }
    }
}
