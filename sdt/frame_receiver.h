// SPDX-License-Identifier: Apache-2.0
// Collecting one reply frame from a channel, for both wire protocols (SDT frames and the
// card module's): the frame's header says how long it is, and the reply is taken whole as
// long as its bytes keep coming, within a deadline for the reply as a whole.
#pragma once

#include "sdt/channel.h"

// How a protocol's reply frame begins and declares its length.
struct FrameShape {
    // The frame's first byte: bytes before it belong to no frame and are skipped.
    unsigned char startByte;
    // Bytes from the start of the frame that hold its length.
    int headerBytes;
    // The fewest bytes any frame of the protocol has: until its header is in, a reply is
    // let cross the line that far before it is read, so that a short reply (a search's
    // answer) is taken in one wakeup after its command, not one for its header and its end.
    int shortestFrame;
    // The whole frame's length from those bytes; kNotAFrame when they show no frame of
    // this protocol.
    int (*frameLength)(const unsigned char* header);
    static constexpr int kNotAFrame = -1;
};

// Bytes that may come before a frame's start byte (line noise, the tail of an earlier
// reply); a reply that brings more before it is no frame.
constexpr int FRAME_MAX_NOISE_BYTES = 32;

enum class Receipt {
    Whole,     // the frame as long as its header declares (bytes read past it may follow)
    Malformed, // the header shows no frame of the protocol, or only bytes that are none came
    TooLong,   // the frame does not fit the receive area
    Silent,    // the reader sent nothing for the silence limit before the frame was whole
    Overdue,   // bytes kept coming, but the frame was not whole by the reply's deadline
    LineLost,  // the line hung up or failed
};

struct Received {
    Receipt receipt;
    int got; // bytes stored at the start of the receive area
};

// Reads one frame into buf (size bytes; nothing is ever stored past it). Bytes that come
// before the frame's start byte (the tail of an earlier reply still arriving when this
// command was sent, line noise) are skipped, up to FRAME_MAX_NOISE_BYTES. Silence means no
// byte arriving: a reply whose bytes keep coming is read whole however long it takes, up
// to its deadline, which counts from its first byte: twice the wire time of the frame it
// declares (of its header until that is in) plus the silence limit. A reply refused while
// its bytes may still be arriving (Malformed, TooLong, Overdue) is let run out first: what
// comes until the line is quiet, at most the silence limit, is thrown away, so the next
// command gets its own answer.
Received receiveFrame(Channel& channel, const FrameShape& shape, unsigned char* buf, int size);
