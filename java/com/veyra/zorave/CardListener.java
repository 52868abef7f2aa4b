// SPDX-License-Identifier: Apache-2.0
package com.veyra.zorave;

/** What a {@link CardWatcher} calls, on its own thread, for each event in turn. */
@FunctionalInterface
public interface CardListener {
    /**
     * One event of the reader or its field. An exception thrown here goes to the watcher
     * thread's uncaught-exception handler, and the watcher goes on.
     *
     * @param event what happened
     */
    void onEvent(CardEvent event);
}
