// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

import java.nio.channels.ClosedByInterruptException;
import java.nio.channels.spi.AbstractInterruptibleChannel;

/**
 * One wait inside the library that an interrupt of the waiting thread ends: the virtual
 * machine's interruptible-channel machinery calls {@link #implCloseChannel()} from the
 * interrupting thread, which sets the library's cancellation the wait sleeps on.
 */
final class CancellableWait extends AbstractInterruptibleChannel {
    /** The wait, given the cancellation to pass to the library. */
    interface Body {
        int run(long cancel);
    }

    private final long cancel;

    private CancellableWait(long cancel) {
        this.cancel = cancel;
    }

    /** Runs the wait; an interrupt, before or during it, ends it with InterruptedException. */
    static int run(Body body) throws InterruptedException {
        long cancel = Native.cancelCreate();
        if (cancel == 0)
            throw ReaderException.of(ReaderException.Family.READER, ReaderException.INTERNAL,
                ReaderException.Step.FIND_CARD, "wait");
        CancellableWait wait = new CancellableWait(cancel);
        try {
            wait.begin();
            int result;
            try {
                result = body.run(cancel);
            } finally {
                wait.end(true);
            }
            return result;
        } catch (ClosedByInterruptException e) {
            Thread.interrupted(); // a method that throws InterruptedException clears the status
            throw new InterruptedException("the wait for the reader was interrupted");
        } catch (java.io.IOException e) {
            throw new IllegalStateException(e); // end(true) throws only on an interrupt
        } finally {
            // After end(), no interrupt can reach the cancellation any more: free it.
            try {
                wait.close();
            } catch (java.io.IOException e) {
                throw new IllegalStateException(e);
            }
            Native.cancelDestroy(cancel);
        }
    }

    @Override
    protected void implCloseChannel() {
        Native.cancel(cancel);
    }
}
