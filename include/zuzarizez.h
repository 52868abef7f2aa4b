// SPDX-License-Identifier: Apache-2.0
/**
 * @file zuzarizez.h
 * @brief zuzarizez — driver library for second-generation resident identity card readers.
 *
 * This is the one header integrators need. Every function below is exported from
 * libzuzarizez.so under its plain C name. Conventions that hold throughout:
 *
 *  - Every function returns a signed 32-bit result code (or a handle / nothing where
 *    stated). Nothing throws, nothing aborts the host process.
 *  - Functions that take a reader handle return ZZ_ERR_HANDLE (-1) when the handle is
 *    null, was never opened, has been closed, or has no channel; they then touch
 *    neither the device nor any output. The library keeps a record of every handle it
 *    hands out (reader and USB device handles alike) and looks a handle up among them
 *    before it reads anything through it, so any other value (a stray number such as 1
 *    or 0xdeadbeef, a freed block, a block that merely starts with the right bytes)
 *    is refused the same way and never crashes the process.
 *  - Output buffers are written only on success, and commands take no buffer
 *    capacities: the caller supplies buffers of at least the sizes named by the
 *    ZZ_*_SIZE constants below.
 *  - All work runs on the caller's thread. Commands on one handle are serialised;
 *    different handles may be used from different threads in parallel.
 */
#ifndef ZUZARIZEZ_H
#define ZUZARIZEZ_H

#include <stdint.h>

#include "zuzarizez_version.h"

#if defined(ZZ_BUILDING_LIBRARY)
#define ZZ_API __attribute__((visibility("default")))
#else
#define ZZ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ==== SECTION: common types ==== */
/** @defgroup common_types Common types
 * @{ */

/**
 * One USB device, as filled by enumeration and passed to open. Packed, 80 bytes,
 * all numbers little-endian. serialNumber is NUL-terminated ASCII (empty when the
 * device's serial string could not be read).
 */
#pragma pack(push, 1)
typedef struct _XUSBDevice {
    uint16_t vid;            /**< vendor id */
    uint16_t pid;            /**< product id */
    char serialNumber[64];   /**< serial string */
    uint32_t bus_number;     /**< USB bus */
    uint32_t device_address; /**< address on the bus */
    uint32_t extraPtr;       /**< not used by the library; enumeration leaves it as it was */
} _XUSBDevice;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(_XUSBDevice) == 80, "_XUSBDevice must be 80 bytes");
#else
_Static_assert(sizeof(_XUSBDevice) == 80, "_XUSBDevice must be 80 bytes");
#endif

/** @} */
/* ==== END SECTION: common types ==== */

/* ==== SECTION: result codes ==== */
/** @defgroup results Result codes
 * @{ */

/* Results shared by every function that takes a reader handle. */
#define ZZ_ERR_HANDLE (-1) /**< null, unknown, stale or closed handle, or one being closed */

/*
 * Results of the SDT exchange, passed through unchanged by every SDT command.
 * A command that got a well-formed reply returns the reply's status byte instead
 * (ZZ_SW_SUCCESS, ZZ_SW_CARD_FOUND, or the reader's failure status).
 */
#define ZZ_EXCHANGE_NO_REPLY                                                                                           \
    2 /**< no complete reply: the reader fell silent for 1000 ms, or the reply missed its deadline (below) */
#define ZZ_EXCHANGE_NOT_SENT 3 /**< not one byte of the command could be written */
#define ZZ_EXCHANGE_BAD_REPLY                                                                                          \
    33 /**< the reply does not start with AA AA AA 96 69, or its length field is below 4 (no room for its status) */
/**
 * How replies are read, on serial readers and for the IC-card module alike: a reply is
 * taken whole as long as its bytes keep coming at the line's rate, at any baud rate; the
 * reader has fallen silent only when no byte at all has come for 1000 ms. A reply has a
 * deadline as a whole, counted from its first byte: twice the wire time, at the handle's
 * baud rate, of the frame its header declares, plus 1000 ms; a reader that trickles its
 * reply slower than that is given up on with the no-reply result. Bytes other than 0xAA
 * that come before a reply's first byte (line noise, the tail of an earlier reply) are
 * skipped, up to 32 of them; more, or nothing but such bytes, make the reply malformed.
 * A reply that is refused while its bytes may still be arriving (malformed, longer than
 * the receive area, past its deadline) is let run out before the command returns: what
 * comes until the line has been quiet for a few byte times (50 ms at least), for at most
 * 1000 ms, is thrown away, so that the next command gets its own answer.
 */
/**
 * A reply that does not fit the 8192-byte receive area (its header declares more, or a USB
 * transfer delivers more) can never be taken in whole: the exchange stops storing it at
 * once, lets the rest run out as above, and reports ZZ_EXCHANGE_NO_REPLY. Nothing is ever
 * stored past the receive area.
 */
#define ZZ_RECV_BUFFER_SIZE 8192

#define ZZ_SW_SUCCESS 0x90    /**< command succeeded */
#define ZZ_SW_CARD_FOUND 0x9F /**< SDT_StartFindIDCard: a card is in the field */
#define ZZ_ERR_CHECKSUM 0x10  /**< the reply's checksum is wrong; no output was written */

/**
 * A success reply whose data do not fit the command's layout: longer than the output it
 * fills (see the ZZ_*_SIZE constants of each command), shorter than a fixed layout, or
 * with block lengths that run past the reply's data or past ZZ_BLOCK_MAX_SIZE. The reply
 * is refused whole: no output, length or file is written, not even in part. SDT_ReadCard
 * gives it too for a search answered with plain success instead of ZZ_SW_CARD_FOUND.
 */
#define ZZ_ERR_REPLY_LAYOUT (-103)
#define ZZ_ERR_ITEM (-102)      /**< SDT_CheckGender / SDT_CheckBirthdate: wrong item; nothing sent */
#define ZZ_ERR_TIMEOUT (-104)   /**< SDT_WaitForCard, SDT_WatcherNext: nothing came in time */
#define ZZ_ERR_CANCELLED (-105) /**< SDT_WaitForCard, SDT_WatcherNext: cancelled from another thread */

/**
 * The library failed inside the call (it ran out of memory, most likely) and abandoned it;
 * no output of the call is to be used. Every export that returns a result code can give it,
 * whatever its family; the handle (reader or USB device) stays usable and unlocked. Exports
 * that return a handle give NULL instead, those that return a count or a yes/no give 0, and
 * those that return nothing just return. No C++ exception ever leaves the library.
 */
#define ZZ_ERR_INTERNAL (-1000)

/** @} */
/* ==== END SECTION: result codes ==== */

/* ==== SECTION: version ==== */
/**
 * @defgroup version Version
 *
 * The version of the header a program was compiled with is in the macros of
 * zuzarizez_version.h, which zuzarizez.h includes; SDT_GetLibraryVersion gives that of the
 * library the program runs with.
 * @{
 */

/**
 * The version of the library loaded, which may be newer than the header's ZZ_VERSION_*
 * (the same major version keeps every function and type of this header). Returns the version
 * as text (such as "1.2.3"; static, never NULL) and stores its three numbers through the pointers
 * that are not NULL. It takes no lock and may run on any thread.
 */
ZZ_API const char* SDT_GetLibraryVersion(int* major, int* minor, int* patch);

/** @} */

/* ==== END SECTION: version ==== */

/* ==== SECTION: results in words ==== */
/**
 * @defgroup result_text Results in words
 *
 * Every function of the library returns a code of its family; SDT_ResultText turns a code into
 * a short English sentence for a person to read (a log line, a message box, an exception). The
 * text is never NULL: an unknown code gives "unknown result code". An errno of ZZ_FAMILY_OPEN
 * that has no sentence of the library's own (EMFILE, ENOTDIR, EIO, ...) gives the C library's
 * description of it. Every text is a constant string, valid for the life of the process: it is
 * never freed, and no later call (on this thread or any other) changes it. It takes no lock
 * and may run on any thread. The sentences may be reworded between versions: compare codes,
 * never texts.
 * @{
 */
#define ZZ_FAMILY_SDT 1   /**< SDT_ commands and SDT_CloseDevice: statuses, exchange codes, -1, -10x */
#define ZZ_FAMILY_MCARD 2 /**< VYMF_ card-module commands */
#define ZZ_FAMILY_PHOTO 3 /**< SDT_Wlt2Bgr24, SDT_Wlt2BmpBuffer */
#define ZZ_FAMILY_TEXT 4  /**< the SDT_Decode* calls and SDT_CardToJson */
#define ZZ_FAMILY_USB 5   /**< XUSBDevAPI_ transfers and getters (libusb error codes) */
#define ZZ_FAMILY_OPEN 6  /**< errno after SDT_OpenDevice2 / SDT_OpenDevice returned NULL */

/** The sentence for code, a result of the family named (one of the ZZ_FAMILY_ codes). */
ZZ_API const char* SDT_ResultText(int family, int code);

/**
 * The sentence for code in the language named, for a program that speaks its user's language
 * rather than the host's: the library never looks at the locale or the environment. The
 * sentences are built into the library beside the English ones (no message catalog is loaded).
 * language takes a locale or language tag: "zh", or "zh" with the region or script of
 * Simplified Chinese ("zh_CN", "zh-CN", "zh_SG", "zh-Hans", "zh-Hans-CN"), in any case,
 * optionally followed by a charset or modifier ("zh_CN.UTF-8"), gives Simplified Chinese
 * (UTF-8). Any other language, Traditional Chinese included, and NULL give the English
 * sentence of SDT_ResultText. In Chinese an unknown code gives "未知的结果码", and an errno with
 * no sentence of the library's own gives the C library's (English) description as in English.
 * The text is never NULL and is a constant string, with the same lifetime and threading as
 * SDT_ResultText's.
 */
ZZ_API const char* SDT_ResultTextIn(int family, int code, const char* language);

/** @} */

/**
 * @defgroup result_class Results by class
 *
 * What a result means for the caller, whatever its family: the one place that decides whether a
 * call succeeded, found no card, or failed and how. Programs (and the library's own faces) branch
 * on the class and show SDT_ResultText; SDT_ResultClass(family, code) returns one of these. It
 * takes no lock and may run on any thread.
 *
 * Classes by family:
 *  - SDT: ZZ_SW_SUCCESS and ZZ_SW_CARD_FOUND success; the reader's statuses 0x80 (search found
 *    no card) and 0x81 (no card to select) and ZZ_ERR_TIMEOUT no card; every other status
 *    0..255 refused; ZZ_EXCHANGE_NO_REPLY no reply; ZZ_EXCHANGE_NOT_SENT line lost;
 *    ZZ_EXCHANGE_BAD_REPLY, ZZ_ERR_CHECKSUM and ZZ_ERR_REPLY_LAYOUT malformed reply;
 *    ZZ_ERR_HANDLE and ZZ_ERR_ITEM bad argument; ZZ_ERR_CANCELLED cancelled.
 *  - MCARD: ZZ_MF_OK success; ZZ_MF_ERR_PARTIAL and ZZ_MF_ERR_NO_REPLY no reply; ZZ_MF_ERR_SEND
 *    line lost; ZZ_MF_ERR_BCC malformed reply; ZZ_ERR_HANDLE, ZZ_MF_ERR_ARG, ZZ_MF_ERR_BUFFER,
 *    ZZ_MF_ERR_KEY and ZZ_MF_ERR_USB bad argument; ZZ_MF_ERR_NO_DATA and the module's own
 *    failure codes -1..-255 refused.
 *  - PHOTO: ZZ_PHOTO_OK success; ZZ_PHOTO_ERR_PARAM bad argument; ZZ_PHOTO_ERR_MODULE internal
 *    (the decoder is missing from the installation); the decoder's own codes malformed reply
 *    (the photo block did not decode).
 *  - TEXT: ZZ_TEXT_OK success; ZZ_TEXT_ERR_PARAM and ZZ_TEXT_ERR_SPACE bad argument.
 *  - USB: 0 and counts success; -1 (a rejected handle, or LIBUSB_ERROR_IO) and
 *    LIBUSB_ERROR_INVALID_PARAM bad argument; LIBUSB_ERROR_ACCESS and LIBUSB_ERROR_BUSY no
 *    access; LIBUSB_ERROR_NOT_FOUND no reader; LIBUSB_ERROR_NO_DEVICE line lost;
 *    LIBUSB_ERROR_TIMEOUT and LIBUSB_ERROR_INTERRUPTED no reply; LIBUSB_ERROR_OVERFLOW
 *    malformed reply; LIBUSB_ERROR_PIPE and LIBUSB_ERROR_NOT_SUPPORTED refused.
 *  - OPEN (errno): 0 success; ENOENT, ENODEV, ENXIO no reader; EACCES, EPERM, EBUSY no access;
 *    ENOTTY, EISDIR, EINVAL bad argument.
 *  - In every family ZZ_ERR_INTERNAL, and any code the family never gives (or an unknown
 *    family), is internal.
 *
 * A card search (SDT_StartFindIDCard) answered with plain ZZ_SW_SUCCESS names no card: the
 * reader broke the search's protocol. SDT_ReadCard, SDT_WaitForCard and the watcher report it as
 * ZZ_ERR_REPLY_LAYOUT, a malformed reply; a caller that searches by itself treats it the same.
 * @{
 */

/** The class of a result, as SDT_ResultClass gives it. */
typedef enum ZZ_ResultClass {
    ZZ_CLASS_SUCCESS = 0,      /**< the call did what it was asked */
    ZZ_CLASS_NO_CARD = 1,      /**< no card in the field (or none came in time) */
    ZZ_CLASS_REFUSED = 2,      /**< the reader, its SAM, the card module or the device said no */
    ZZ_CLASS_NO_REPLY = 3,     /**< the device did not answer, or not in full */
    ZZ_CLASS_LINE_LOST = 4,    /**< nothing can be sent: unplugged, hung up; reopen the reader */
    ZZ_CLASS_BAD_REPLY = 5,    /**< an answer came but was garbled or did not fit */
    ZZ_CLASS_BAD_ARGUMENT = 6, /**< the call's arguments or handle were refused; nothing was sent */
    ZZ_CLASS_NO_READER = 7,    /**< no such port or reader */
    ZZ_CLASS_NO_ACCESS = 8,    /**< the reader exists but is not ours: permissions, or in use */
    ZZ_CLASS_INTERNAL = 9,     /**< the library failed inside the call */
    ZZ_CLASS_CANCELLED = 10    /**< a wait was cancelled from another thread */
} ZZ_ResultClass;

/** The class (a ZZ_ResultClass) of code, a result of the family named (a ZZ_FAMILY_ code). */
ZZ_API int SDT_ResultClass(int family, int code);

/** @} */

/* ==== END SECTION: results in words ==== */

/* ==== SECTION: logging ==== */
/**
 * @defgroup logging Logging
 *
 * Log levels: 2 VERBOSE, 3 DEBUG, 4 INFO, 5 WARN, 6 ERROR, 7 ASSERT. A message is
 * written when its level is >= the configured level. The library logs traces at 3,
 * warnings at 5 and failures at 6; the default level 7 keeps it silent. Buffer dumps
 * appear only at level 3 or lower. Levels outside 0..7 print with an empty name.
 * Messages from concurrent threads are written one whole message at a time. The settings
 * may be changed while other threads log: each message goes whole to the destination in
 * force when it is written.
 * @{
 */
#define ZZ_LOG_CONSOLE 1 /**< log type: standard output */
#define ZZ_LOG_FILE 2    /**< log type: append to the configured log file */

/** Sets the log threshold. */
ZZ_API void SDT_SetLogLevel(int level);

/**
 * Sets threshold and destination. fileName is used only when non-null and non-empty;
 * otherwise the previously configured file stays in force. Names of 512 characters or
 * more are refused whole (the previous name stays in force): a cut path would send the
 * log to some other file. A log file that grows past 52,428,800 bytes loses its first
 * 5,242,880 bytes; the trim writes through a private temporary file
 * ("vylog.txt.XXXXXX") in the log file's own directory, and a failed trim leaves the log
 * as it was.
 */
ZZ_API void SDT_ConfigLog(int level, int type, const char* fileName);

/** @} */
/* ==== END SECTION: logging ==== */

/* ==== SECTION: reader handles ==== */
/** @defgroup handles Reader handles
 * @{ */

/**
 * Opens a reader and returns its handle, or NULL.
 *  - device non-NULL: the USB reader the record describes (port and baud ignored).
 *  - else port non-NULL: the serial port at that path (for example "/dev/ttyUSB0")
 *    at baud (8 data bits, no parity, one stop bit, no flow control).
 *  - both NULL, an empty port name, or a baud rate of 0 or below: NULL with errno EINVAL,
 *    and nothing is opened.
 *
 * Serial ports: only a terminal device opens; any other path (a regular file, /dev/null)
 * is refused before anything is written to it. A port is held by one handle at a time:
 * the handle takes an exclusive lock on it (which holds against root too) and puts the
 * terminal in exclusive mode until SDT_CloseDevice, so a second open of the port, from
 * this process or another, returns NULL and writes nothing. When a serial open returns
 * NULL, errno says why (SDT_ResultText(ZZ_FAMILY_OPEN, errno) words it): ENOENT no such
 * path, EACCES no permission, ENOTTY not a terminal, EISDIR a directory, EBUSY the port is
 * held by another handle or program.
 *
 * A serial line that hangs up or fails (a USB-serial adapter pulled out, the far end of a
 * pty closed) stays dead for its handle: a command waiting for its reply ends at once with
 * its no-reply result (ZZ_EXCHANGE_NO_REPLY; ZZ_MF_ERR_NO_REPLY for the card module, or
 * ZZ_MF_ERR_PARTIAL when part of the reply had come), and every later command fails within
 * milliseconds as unsent (ZZ_EXCHANGE_NOT_SENT, ZZ_MF_ERR_SEND). Plugging the adapter back
 * in does not revive the handle: close it and open the port again.
 *
 * Before each command a serial handle throws away whatever the reader sent and nobody read
 * (the rest of a spoiled reply, or a reply that came after its command gave up), so that a
 * late reply is never taken for the next command's; when there was such input, it first
 * waits for the line to go quiet (a few byte times, 50 ms at least, 1000 ms at most). A
 * line that was clean costs nothing.
 *
 * fork(): a child inherits the parent's open handles, but the reader stays the parent's.
 * Ports are opened close-on-exec, so a child that runs exec keeps nothing. Before that, the
 * child must not run commands with an inherited handle: the two processes would share one
 * line and take each other's replies. It may close an inherited serial handle with
 * SDT_CloseDevice, which closes only the child's descriptor and leaves the port locked and
 * exclusive for the parent, whose handle goes on working; and once the parent closes its
 * handle the port is free, whether or not a child still holds a copy. An inherited USB
 * handle must be neither used nor closed in the child (its close would release the device's
 * interface for the parent too); exec or exit drops it. Nor may the child touch a handle
 * that another thread of the parent was using at the moment of the fork: its copy of the
 * handle's lock stays taken.
 */
ZZ_API void* SDT_OpenDevice2(_XUSBDevice* device, const char* port, int baud);

/**
 * Closes a reader handle and releases its channel. Returns 0 (or the USB close result
 * for a USB reader), ZZ_ERR_HANDLE for a bad handle. A close gets in at once however busy
 * other threads keep the handle: from the moment it is called no further command starts
 * on the handle (each gets ZZ_ERR_HANDLE without waiting, and so does a command that was
 * already waiting for the handle, and a second close), and it returns as soon as the
 * command under way has ended. Afterwards every call with the handle returns
 * ZZ_ERR_HANDLE. The handle's small record is never freed, but it is reused for a later
 * open once 4096 other handles have been closed after it. A stale handle is therefore
 * refused with ZZ_ERR_HANDLE at least until 4096 further closes; after that it may denote
 * a newer reader. However often readers are opened and closed, the records kept never
 * exceed 4096 plus the most readers open at once.
 */
ZZ_API int SDT_CloseDevice(void* handle);

/** @} */
/* ==== END SECTION: reader handles ==== */

/* ==== SECTION: SAM commands ==== */
/**
 * @defgroup sam SAM commands
 *
 * Every SDT command below returns the reply's status byte as 0..255 (ZZ_SW_SUCCESS on
 * success, any other value: the reader's status for a failed command), ZZ_ERR_CHECKSUM,
 * ZZ_EXCHANGE_NO_REPLY, ZZ_EXCHANGE_NOT_SENT, ZZ_EXCHANGE_BAD_REPLY, ZZ_ERR_REPLY_LAYOUT
 * where a command copies data out, or ZZ_ERR_HANDLE. Outputs are written only on success.
 * No command retries.
 * @{
 */
#define ZZ_SAM_ID_SIZE 16         /**< binary SAM identity */
#define ZZ_SAM_ID_TEXT_SIZE 37    /**< identity as decimal text: 16..36 digits and a NUL */
#define ZZ_SAM_CERT_MAX_SIZE 2048 /**< longest certificate accepted; the caller's buffer size */

/** Resets the SAM. */
ZZ_API int SDT_ResetSAM(void* handle);

/** Asks the SAM's status: ZZ_SW_SUCCESS when it is working. */
ZZ_API int SDT_GetSAMStatus(void* handle);

/**
 * Reads the SAM identity into id (ZZ_SAM_ID_SIZE bytes). A shorter identity fills only its
 * own bytes; one longer than ZZ_SAM_ID_SIZE gives ZZ_ERR_REPLY_LAYOUT.
 */
ZZ_API int SDT_GetSAMID(void* handle, unsigned char* id);

/**
 * Reads the SAM identity as NUL-terminated decimal text (ZZ_SAM_ID_TEXT_SIZE bytes):
 * byte 0 and byte 2 as two digits each, the little-endian 32-bit numbers at offsets 4 and
 * 12 in plain decimal and the one at offset 8 as ten digits. An identity shorter than
 * ZZ_SAM_ID_SIZE reads as zeros where bytes are missing.
 */
ZZ_API int SDT_GetSAMIDToStr(void* handle, char* text);

/**
 * Reads the SAM certificate into cert (ZZ_SAM_CERT_MAX_SIZE bytes) and its length into
 * *certLen. A longer certificate gives ZZ_ERR_REPLY_LAYOUT.
 */
ZZ_API int SDT_GetSAMCert(void* handle, unsigned char* cert, unsigned int* certLen);

/** Sets the number of bytes the reader puts in one radio frame. */
ZZ_API int SDT_SetMaxRFByte(void* handle, unsigned char byteCount);

/** Puts the reader into low-power mode. */
ZZ_API int SDT_SetLowPower(void* handle);

/** @} */
/* ==== END SECTION: SAM commands ==== */

/* ==== SECTION: card search and reading ==== */
/**
 * @defgroup card_read Card search and reading
 *
 * Find a card, select it, then read it; the library does not enforce the order and passes
 * the reader's status through. Result codes as for the SAM commands.
 * @{
 */

/**
 * Blocks are taken at the lengths the card gives. A card commonly carries a 256-byte text
 * block (see the card text layouts), a 1024-byte photo block and, when it has one, a
 * 1024-byte fingerprint block, but each block buffer the caller supplies must hold
 * ZZ_BLOCK_MAX_SIZE bytes: a reply with a longer block, or whose block lengths run past its
 * data, gives ZZ_ERR_REPLY_LAYOUT. A reply with fewer data bytes than its length fields
 * take reads as lengths of 0 for the missing bytes.
 */
#define ZZ_BLOCK_MAX_SIZE 2048

/**
 * Searches the field for a card: ZZ_SW_CARD_FOUND when one is there, the reader's status
 * (for example 0x80) otherwise; ZZ_SW_SUCCESS is not the found-card result. The reader's
 * answer data are dropped: unused is never written and may be NULL.
 */
ZZ_API int SDT_StartFindIDCard(void* handle, unsigned char* unused);

/** Selects the card found: ZZ_SW_SUCCESS, or the reader's status (for example 0x81). unused as above. */
ZZ_API int SDT_SelectIDCard(void* handle, unsigned char* unused);

/**
 * Reads the base message: the text block into text and its length into *textLen, the photo
 * block into photo and its length into *photoLen (each buffer ZZ_BLOCK_MAX_SIZE bytes). A
 * block of length 0 leaves its buffer untouched; the lengths are written on success only.
 */
ZZ_API int SDT_ReadBaseMsg(void* handle, unsigned char* text, unsigned int* textLen, unsigned char* photo,
                           unsigned int* photoLen);

/** As SDT_ReadBaseMsg, with the fingerprint block (length 0 when the card has none). */
ZZ_API int SDT_ReadBaseFPMsg(void* handle, unsigned char* text, unsigned int* textLen, unsigned char* photo,
                             unsigned int* photoLen, unsigned char* fingerprint, unsigned int* fingerprintLen);

#define ZZ_READ_STEP_FIND 1   /**< SDT_ReadCard's step: the search */
#define ZZ_READ_STEP_SELECT 2 /**< SDT_ReadCard's step: the selection */
#define ZZ_READ_STEP_BLOCKS 3 /**< SDT_ReadCard's step: the read of the blocks */

/**
 * The whole read in one call and one hold of the handle: search, selection, then the base
 * message (fingerprint NULL; fingerprintLen is then ignored) or the message with the
 * fingerprint block, with the buffers and lengths of SDT_ReadBaseMsg / SDT_ReadBaseFPMsg.
 * No other thread's command runs between the steps. A binding (Python, for one) saves two
 * crossings into the library per read.
 *
 * ZZ_SW_SUCCESS when the card was read; otherwise the result of the first step that did not
 * succeed: the search's status when it is not ZZ_SW_CARD_FOUND (a search that answers
 * ZZ_SW_SUCCESS, which names no card, gives ZZ_ERR_REPLY_LAYOUT), the selection's, the read's,
 * or ZZ_ERR_HANDLE / ZZ_ERR_INTERNAL. When step is non-NULL, *step is set to the step that
 * result belongs to: ZZ_READ_STEP_FIND, ZZ_READ_STEP_SELECT, ZZ_READ_STEP_BLOCKS, or 0 when
 * none ran (bad handle). Outputs are written as the read's own: on success only.
 */
ZZ_API int SDT_ReadCard(void* handle, unsigned char* text, unsigned int* textLen, unsigned char* photo,
                        unsigned int* photoLen, unsigned char* fingerprint, unsigned int* fingerprintLen, int* step);

/** @} */
/* ==== END SECTION: card search and reading ==== */

/* ==== SECTION: verification commands ==== */
/**
 * @defgroup verify Verification commands
 *
 * Each sends the first ZZ_VERIFY_REQUEST_SIZE bytes of request and returns the reader's
 * answer as fixed-width fields, copied as they come (field1 is not NUL-terminated). Every
 * output buffer must hold its field's size below. Result codes as for the SAM commands; a
 * reply shorter than its fixed layout, or (SDT_ReadChkCodePF) whose block lengths run past
 * its data or past ZZ_BLOCK_MAX_SIZE, gives ZZ_ERR_REPLY_LAYOUT. Longer replies are taken
 * up to the end of their layout.
 * @{
 */
#define ZZ_VERIFY_REQUEST_SIZE 16   /**< the request sent with every verification */
#define ZZ_VERIFY_FIELD1_SIZE 22    /**< field1 of every reply */
#define ZZ_CHK_FIELD2_SIZE 16       /**< SDT_ReadChkCode / SDT_ReadChkCodePF field2 */
#define ZZ_CHK_FIELD3_SIZE 32       /**< SDT_ReadChkCode / SDT_ReadChkCodePF field3 */
#define ZZ_CHK_FIELD4_SIZE 112      /**< SDT_ReadChkCode / SDT_ReadChkCodePF field4 */
#define ZZ_CHK_FIELD5_SIZE 64       /**< SDT_ReadChkCode field5 */
#define ZZ_CHKPF_FIELD5_SIZE 32     /**< SDT_ReadChkCodePF field5 */
#define ZZ_CHKPF_FIELD6_SIZE 64     /**< SDT_ReadChkCodePF field6 */
#define ZZ_ITEM_GENDER 2            /**< item of SDT_CheckGender */
#define ZZ_ITEM_BIRTHDATE 4         /**< item of SDT_CheckBirthdate */
#define ZZ_GENDER_VALUE_SIZE 2      /**< the sex code, one UCS-2 character as in the text block */
#define ZZ_BIRTHDATE_VALUE_SIZE 16  /**< the date of birth, eight UCS-2 characters */
#define ZZ_GENDER_FIELD2_SIZE 19    /**< SDT_CheckGender field2 */
#define ZZ_BIRTHDATE_FIELD2_SIZE 33 /**< SDT_CheckBirthdate field2 */
#define ZZ_CHECK_FIELD3_SIZE 1      /**< field3 of both field checks */
#define ZZ_CHECK_FIELD4_SIZE 64     /**< field4 of both field checks */

/** Check code: fields 1 to 5 of a 246-byte reply. */
ZZ_API int SDT_ReadChkCode(void* handle, unsigned char* request, char* field1, unsigned char* field2,
                           unsigned char* field3, unsigned char* field4, unsigned char* field5);

/**
 * Check code with blocks: fields 1 to 6, then block A into blockA and its length into
 * *blockALen, block B likewise (each block buffer ZZ_BLOCK_MAX_SIZE bytes; a block of
 * length 0 leaves its buffer untouched).
 */
ZZ_API int SDT_ReadChkCodePF(void* handle, unsigned char* request, char* field1, unsigned char* field2,
                             unsigned char* field3, unsigned char* field4, unsigned char* field5, unsigned char* field6,
                             unsigned char* blockA, unsigned int* blockALen, unsigned char* blockB,
                             unsigned int* blockBLen);

/**
 * Field checks: send request, item and value (ZZ_GENDER_VALUE_SIZE or
 * ZZ_BIRTHDATE_VALUE_SIZE bytes) and return fields 1 to 4. item must be ZZ_ITEM_GENDER for
 * SDT_CheckGender and ZZ_ITEM_BIRTHDATE for SDT_CheckBirthdate, else ZZ_ERR_ITEM and nothing
 * is sent.
 */
ZZ_API int SDT_CheckGender(void* handle, unsigned char* request, unsigned char item, unsigned char* value, char* field1,
                           unsigned char* field2, unsigned char* field3, unsigned char* field4);
/** The field check of the date of birth, as SDT_CheckGender is of the sex. */
ZZ_API int SDT_CheckBirthdate(void* handle, unsigned char* request, unsigned char item, unsigned char* value,
                              char* field1, unsigned char* field2, unsigned char* field3, unsigned char* field4);

/** @} */
/* ==== END SECTION: verification commands ==== */

/* ==== SECTION: USB readers and device access ==== */
/**
 * @defgroup usb USB readers and device access
 *
 * USB readers (vendor 0x0400, product 0xC35A), and the USB device access beneath them.
 * @{
 */

/**
 * Fills up to capacity records of list (capacity x 80 bytes) with the readers attached and
 * returns how many it filled (0 when none or on failure). It also prints
 * "XUSBDevAPI_EnumDevice ret=" and that count on standard output.
 */
ZZ_API int SDT_EnumDevice(_XUSBDevice* list, int capacity);

/**
 * Opens the reader a record describes, as SDT_OpenDevice2(device, NULL, 0): by its
 * serialNumber, or, when serialNumber is empty or "0", by bus_number and device_address.
 * Returns a reader handle (close it with SDT_CloseDevice), or NULL when the record is NULL or
 * no such reader can be opened. On a USB reader a write that moves nothing is retried once
 * after a port reset; a silent reader costs about 2 s a command.
 */
ZZ_API void* SDT_OpenDevice(_XUSBDevice* device);

/**
 * @name USB device access
 * Each enumeration, search and open uses a private libusb context; an
 * open device handle (void*, from XUSBDevAPI_OpenDevice) keeps its own until it is closed.
 * Every call on a handle is serialised by the handle's lock. A handle that is NULL, closed
 * or not a device handle (any value that no open returned, a reader handle included) is
 * rejected without being read through: -1 (which callers cannot tell from the libusb
 * input/output error, also -1) or, where stated, 0 / nothing. As with reader handles, the
 * record of a closed device handle is kept, and reused only after 4096 further closes:
 * until then its stale handle is rejected too. Negative results other than
 * that are libusb error codes (LIBUSB_ERROR_*), passed through.
 *
 * Serial numbers are read as ASCII, at most 63 characters. Devices of the vendor id the
 * library was built with for its own devices (default 0x0400) are asked again every 10 ms
 * for up to 3 s when their serial cannot be read, so such a device delays enumeration and
 * open by up to 3 s; any other device's serial is asked once. A device whose serial cannot
 * be read is recorded with an empty serialNumber.
 *
 * With the log at level 3 or lower, every buffer moved is dumped.
 * @{
 */

/**
 * Fills up to max records of list with the devices of vendor vid and product pid (vid 0:
 * every device; pid 0: every product of vid), in the order the system lists them; a
 * record's extraPtr is left as it was. Returns the number filled; 0 when none, on failure,
 * or for max <= 0 or a NULL list.
 */
ZZ_API int XUSBDevAPI_EnumDevice(uint16_t vid, uint16_t pid, _XUSBDevice* list, int max);

/**
 * Finds the first device with exactly vid and pid whose serial equals wantedSerial (any
 * serial when wantedSerial is NULL or empty) and fills *out with it. Returns 1 when found,
 * else 0. out's serialNumber may be overwritten by devices looked at, even when 0 is returned.
 */
ZZ_API int XUSBDevAPI_SearchDevice(uint16_t vid, uint16_t pid, const char* wantedSerial, _XUSBDevice* out);

/**
 * Opens the device a record describes: exactly its vid and pid, and its serialNumber, or
 * (serialNumber empty or "0") its bus_number and device_address. openMode picks the
 * interface searched for endpoints: 0 the first bulk IN and bulk OUT endpoints of any
 * interface (any other value behaves as 0), 1 a mass-storage bulk-only interface, 2 a HID
 * interface. A system driver bound to the interface is detached (and stays detached after
 * close); a refused claim is retried once after a device reset. Returns the handle, or NULL
 * when the record is NULL, no device matches, no endpoint is found, or the device cannot be
 * opened or claimed. A serialNumber without a NUL within its 64 bytes is refused (NULL):
 * no device reports a serial that long.
 */
ZZ_API void* XUSBDevAPI_OpenDevice(_XUSBDevice* device, int openMode);

/** Releases the interface, closes the device and invalidates the handle. 0; -1 for a rejected handle. */
ZZ_API int XUSBDevAPI_CloseDevice(void* handle);

/**
 * One control transfer after a 1 ms pause; data holds length bytes (IN: room for them).
 * Returns the bytes transferred or a libusb error; -1 for a rejected handle.
 */
ZZ_API int XUSBDevAPI_ControlTransfer(void* handle, uint8_t requestType, uint8_t request, uint16_t value,
                                      uint16_t index, unsigned char* data, uint16_t length, unsigned int timeout);

/**
 * One bulk transfer of length bytes to the OUT endpoint, after a 1 ms pause. transferred
 * (required) receives the bytes moved, also on an error. Returns 0 or a libusb error (for
 * example LIBUSB_ERROR_TIMEOUT); -1 for a rejected handle, *transferred then untouched.
 */
ZZ_API int XUSBDevAPI_TransferWrite(void* handle, unsigned char* data, int length, int* transferred,
                                    unsigned int timeout);

/** One bulk transfer of up to length bytes from the IN endpoint; results as TransferWrite. */
ZZ_API int XUSBDevAPI_TransferRead(void* handle, unsigned char* data, int length, int* transferred,
                                   unsigned int timeout);

/** Releases the interface, resets the device and claims the interface again. Nothing for a rejected handle. */
ZZ_API void XUSBDevAPI_ResetPort(void* handle);

/**
 * Serial text into buf (size bytes, cleared first). The serial given at open when there was
 * one ("0" included): its length, or 0 when it does not fit with its NUL. Otherwise the
 * device's serial string: its length or a libusb error (LIBUSB_ERROR_INVALID_PARAM when
 * the device has none). 0 for a rejected handle, a NULL buf or size <= 0.
 */
ZZ_API int XUSBDevAPI_GetSerial(void* handle, char* buf, int size);

/**
 * The device's product (Model) or manufacturer string as NUL-terminated ASCII, at most
 * size - 1 characters; characters above 0xFF read as '?'. Returns its length,
 * LIBUSB_ERROR_INVALID_PARAM when the device has no such string or size < 1,
 * LIBUSB_ERROR_IO for a malformed descriptor, another libusb error from the transfer, or
 * -1 for a rejected handle.
 */
ZZ_API int XUSBDevAPI_GetModel(void* handle, char* buf, int size);
/** As XUSBDevAPI_GetModel, for the manufacturer string. */
ZZ_API int XUSBDevAPI_GetManufacturer(void* handle, char* buf, int size);

/** idVendor, idProduct and bcdDevice of the device descriptor read at open. 0; -1 for a rejected handle. */
ZZ_API int XUSBDevAPI_GetVID_PID_REV(void* handle, uint32_t* vid, uint32_t* pid, uint32_t* rev);

/**
 * Configures a CH34x USB-serial bridge opened with XUSBDevAPI_OpenDevice (openMode 0) for
 * baudRate, 8 data bits, no parity, one stop bit. Supported rates: 50, 75, 110, 135, 150,
 * 300, 600, 1200, 1800, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800,
 * 500000, 921600, 1000000, 2000000, 3000000; any other rate is set as 9600. The outcome is
 * not reported (a bridge that refuses its version or register read is left unconfigured);
 * a rejected handle sends nothing.
 */
ZZ_API void XUSBDevAPI_ConfigCH34X(void* handle, int baudRate);

/** @} */
/** @} */
/* ==== END SECTION: USB readers and device access ==== */

/* ==== SECTION: HID voice prompts ==== */
/**
 * @defgroup voice HID voice prompts
 *
 * The USB HID voice unit (vendor 0x0416, product 0x5400). Neither call takes a handle or a
 * lock; the unit's system HID driver is detached at the first prompt and stays detached.
 * @{
 */

/** 1 when a voice unit is attached, else 0. */
ZZ_API int ISSupportHIDVoice(void);

/**
 * Plays prompt number voice (its low 8 bits) on the first voice unit found: opens it, sends
 * the request, waits up to 2 s for the answer and closes it again. 1 when the unit accepted
 * the prompt, 0 otherwise (no unit, open failed, write or read failed or timed out, answer
 * refused). A unit that does not answer costs up to about 4 s.
 */
ZZ_API int VYIDVoice(int voice);

/** @} */
/* ==== END SECTION: HID voice prompts ==== */

/* ==== SECTION: IC-card module ==== */
/**
 * @defgroup icc IC-card module
 *
 * The reader's IC-card module, reachable on serial readers only. Every VYMF_ function
 * takes a reader handle from SDT_OpenDevice2 and returns ZZ_MF_OK (0) or one of the codes
 * below. Numbers exchanged with the module (serials, card type, answer) are little-endian
 * on the wire and arrive here as host integers. Hexadecimal texts are upper case and NOT
 * NUL-terminated. Outputs are written only on success (ReadBankCardNum clears its digits
 * first).
 *
 * Result codes, besides ZZ_ERR_HANDLE (-1): the ZZ_MF_ codes, and -n (n = 1..255) when the
 * module reported failure with code byte n. Such a code may coincide with one of the
 * ZZ_MF_ codes; the module's codes are its own.
 * @{
 */
#define ZZ_MF_OK 0            /**< success */
#define ZZ_MF_ERR_ARG (-3)    /**< an argument is null or out of range; nothing was sent */
#define ZZ_MF_ERR_BUFFER (-4) /**< VYMF_RDY_Read: the block data exceed the caller's buffer */
#define ZZ_MF_ERR_PARTIAL                                                                                              \
    (-5) /**< part of a reply came, not the whole frame: the module fell silent for 1000 ms, or the reply missed its deadline (as for SDT replies, see ZZ_EXCHANGE_NO_REPLY) */
#define ZZ_MF_ERR_NO_REPLY (-6) /**< not one reply byte came within 1000 ms */
#define ZZ_MF_ERR_SEND (-7)     /**< the command could not be written whole within 2000 ms */
#define ZZ_MF_ERR_BCC (-8)      /**< the reply's block check byte is wrong */
/**
 * The reply reports failure without a failure code (no data, or a code byte of 0), or it
 * reports success but carries fewer data bytes than the command takes (nothing is then
 * copied out), or (VYMF_ReadBankCardNum) it holds no digits or fewer than it announces.
 */
#define ZZ_MF_ERR_NO_DATA (-9)
#define ZZ_MF_ERR_KEY (-10) /**< the key text is not exactly 12 hexadecimal digits */
#define ZZ_MF_ERR_USB (-12) /**< the reader is a USB reader, which has no card module */

/* Request codes of FindCard and ReadICCardSnr (ISO/IEC 14443-3 type A). */
#define ZZ_MF_REQA 0x26 /**< cards that are not halted */
#define ZZ_MF_WUPA 0x52 /**< all cards, halted ones included */

/* Buffer sizes the caller supplies. */
#define ZZ_MF_DEVNUM_SIZE 8        /**< device number */
#define ZZ_MF_VERSION_SIZE 6       /**< module version */
#define ZZ_MF_IDSNR_TEXT_SIZE 16   /**< identity card serial number text */
#define ZZ_MF_DNCODE_TEXT_SIZE 508 /**< largest identity card code text: 2 x 254 characters */
#define ZZ_MF_MAX_WRITE_LENGTH 245 /**< most bytes one VYMF_RDY_Write can carry */

/** Stores the module's device number (ZZ_MF_DEVNUM_SIZE bytes from number). */
ZZ_API int VYMF_SetDevNum(void* handle, const unsigned char* number);

/** Reads the device number: one leading byte into *first, ZZ_MF_DEVNUM_SIZE bytes into number. */
ZZ_API int VYMF_GetDevNum(void* handle, unsigned char* first, unsigned char* number);

/** Reads the module version: ZZ_MF_VERSION_SIZE bytes into version. */
ZZ_API int VYMF_GetDevVersionNum(void* handle, unsigned char* version);

/**
 * Searches the field for a type A card with request ZZ_MF_REQA or ZZ_MF_WUPA (anything
 * else: ZZ_MF_ERR_ARG); the card's type (its ATQA) goes to *cardType.
 */
ZZ_API int VYMF_FindCard(void* handle, unsigned char request, uint16_t* cardType);

/** Anticollision: a leading byte into *first, the card's 4-byte serial number into *serial. */
ZZ_API int VYMF_AntiCard(void* handle, unsigned char* first, uint32_t* serial);

/** Selects the card with that serial number; its select answer goes to *answer. */
ZZ_API int VYMF_SelectCard(void* handle, uint32_t serial, uint32_t* answer);

/** Halts the selected card. */
ZZ_API int VYMF_Halt(void* handle);

/**
 * Block read and write under a key. flag1 and flag2 (0 or 1) are passed to the module as
 * bits 0 and 1 of its mode byte; count is 1..4 blocks from block. Blocks below 128 form
 * groups of 4, blocks from 128 on groups of 16, and a run may not reach past the last block
 * of its group unless it starts on that last block (block 0 takes at most 3, block 140 at
 * most 3, block 3 and block 143 any count): else ZZ_MF_ERR_ARG. key is the 6-byte key as
 * 12 hexadecimal digits (else ZZ_MF_ERR_KEY). The byte arguments are taken as their low
 * 8 bits.
 *
 * VYMF_RDY_Read: *length is the capacity of blockData on entry (not 0) and the number of
 * bytes read on success; ZZ_MF_ERR_BUFFER when the data would not fit (nothing copied).
 * The card's serial number goes to *serial.
 * VYMF_RDY_Write: dataLength bytes (1..ZZ_MF_MAX_WRITE_LENGTH) from blockData; the card's
 * serial number goes to *serial.
 */
ZZ_API int VYMF_RDY_Read(void* handle, int flag1, int flag2, int count, int block, const char* key, uint32_t* serial,
                         unsigned char* blockData, uint32_t* length);
/** The block write under a key, with the arguments of VYMF_RDY_Read (see there). */
ZZ_API int VYMF_RDY_Write(void* handle, int flag1, int flag2, int count, int block, const char* key,
                          const unsigned char* blockData, uint32_t dataLength, uint32_t* serial);

/**
 * Reads an IC card's serial number into *serial, with request ZZ_MF_REQA or ZZ_MF_WUPA and
 * option 0 or 1 (taken as their low 8 bits; anything else: ZZ_MF_ERR_ARG).
 */
ZZ_API int VYMF_ReadICCardSnr(void* handle, int request, int option, uint32_t* serial);

/** Reads an identity card's serial number as ZZ_MF_IDSNR_TEXT_SIZE hexadecimal characters. */
ZZ_API int VYMF_ReadIDCardSnr(void* handle, char* text);

/**
 * Reads an identity card's further code as hexadecimal text, two characters per byte the
 * module sends. The length is not returned and the text is not terminated: supply
 * ZZ_MF_DNCODE_TEXT_SIZE characters, cleared beforehand if the end must be found.
 */
ZZ_API int VYMF_ReadIDCardDNCode(void* handle, char* text);

/**
 * Reads a bank card number. digits (capacity > 0 characters) is cleared first; on success
 * it holds the number's digits and the result is their count (terminated only when it is
 * below capacity). ZZ_MF_ERR_ARG when the number has more digits than capacity,
 * ZZ_MF_ERR_NO_DATA when the module sends no digits or fewer than it announces.
 */
ZZ_API int VYMF_ReadBankCardNum(void* handle, char* digits, int capacity);

/** @} */
/* ==== END SECTION: IC-card module ==== */

/* ==== SECTION: photo decoding ==== */
/**
 * @defgroup photo Photo decoding
 *
 * The card's photo block (1024 bytes as SDT_ReadBaseMsg returns it) is decoded by a separately
 * supplied module, libwlt.so, loaded on the first conversion and kept once it offers an
 * entry. It is looked for in the directory of this library's own file (for example next to
 * /usr/lib/libzuzarizez.so.1) and nowhere else; when this code is linked statically into a
 * program, it is opened by the bare name "libwlt.so" through the loader's search path. A
 * failed load is not remembered: a module installed later is found by the next conversion.
 * Neither conversion takes a reader handle; they may run on any thread. Each takes the
 * decoder's process-wide lock while it looks the module up (the first conversion holds it
 * for the load); the decoding itself runs outside it, so conversions run in parallel.
 *
 * The picture is 102 x 126 pixels, 24 bits a pixel, bottom row first in both layouts.
 * @{
 */
#define ZZ_PHOTO_WLT_SIZE 1024  /**< the compressed photo block, read whole by the decoder */
#define ZZ_PHOTO_BGR_SIZE 38556 /**< bare image: 126 rows of 102 pixels (R, G, B), no padding */
#define ZZ_PHOTO_BMP_SIZE 38862 /**< BMP file image: 54-byte header + 126 rows of 308 bytes */

#define ZZ_PHOTO_OK 1              /**< the output buffer holds the image */
#define ZZ_PHOTO_ERR_PARAM (-100)  /**< null pointer, buffer too small, or out of memory */
#define ZZ_PHOTO_ERR_MODULE (-101) /**< libwlt.so not found, not loadable, or without entry */
/* Any other result is the decoding module's own failure code, passed through. */

/**
 * Decodes wltData (the photo block, only read) into the bare 24-bit image: imageData
 * receives 38556 bytes, pixel after pixel as red, green, blue. cbImageData is the size of
 * imageData and must be at least ZZ_PHOTO_BGR_SIZE. Returns ZZ_PHOTO_OK,
 * ZZ_PHOTO_ERR_PARAM (nothing written), ZZ_PHOTO_ERR_MODULE (nothing written) or the
 * module's code; when the module's BMP entry fails, imageData has been overwritten anyway.
 */
ZZ_API int SDT_Wlt2Bgr24(const unsigned char* wltData, unsigned char* imageData, int cbImageData);

/**
 * Decodes wltData into the complete image of a 24-bit BMP file: imageData receives 38862
 * bytes, a fixed 54-byte header, then 126 rows of 102 pixels as blue, green, red, each row
 * padded with two 0xFF bytes. cbImageData must be at least ZZ_PHOTO_BMP_SIZE. Results as for
 * SDT_Wlt2Bgr24; imageData is written only on ZZ_PHOTO_OK.
 */
ZZ_API int SDT_Wlt2BmpBuffer(const unsigned char* wltData, unsigned char* imageData, int cbImageData);

/** @} */
/* ==== END SECTION: photo decoding ==== */

/* ==== SECTION: card text layouts ==== */
/**
 * @defgroup card_text Card text layouts
 *
 * The text block that SDT_ReadBaseMsg returns (256 bytes) holds UCS-2 little-endian fields
 * at fixed offsets, laid out by kind of card. These functions split it into NUL-terminated
 * UTF-8 strings. Fields are returned exactly as the card holds them: codes are not turned
 * into words, dates not reformatted (YYYYMMDD), padding not trimmed. A field whose first
 * character is U+0000 comes back empty. The text is always valid UTF-8: a unit below U+0080
 * becomes 1 byte, below U+0800 2 and any other 3, while a UTF-16 surrogate pair (a character
 * beyond the basic plane, such as U+20BB7 in a name) becomes its one 4-byte character and a
 * surrogate unit without its partner becomes U+FFFD (3 bytes). A field of n units thus never
 * takes more than ZZ_TEXT_FIELD_SIZE(n) bytes, terminator included.
 *
 * Which card a block holds is told by its card-type character (byte offset 248), read
 * with SDT_DecodeCardType; the caller picks the matching layout.
 *
 * Every function takes the block and its length, and returns ZZ_TEXT_OK, or
 * ZZ_TEXT_ERR_PARAM (nothing written) for a null pointer or a block shorter than
 * ZZ_TEXT_MIN_SIZE bytes. They keep no state and may run on any thread. With the log at
 * DEBUG (level 3) every decoded field is logged, as the Java binding does.
 * @{
 */
#define ZZ_TEXT_BLOCK_SIZE 256 /**< text block as the card returns it */
#define ZZ_TEXT_MIN_SIZE 250   /**< the layouts read nothing past this */
/** Bytes a field of chars characters takes as UTF-8, with its NUL. */
#define ZZ_TEXT_FIELD_SIZE(chars) (3 * (chars) + 1)

#define ZZ_TEXT_OK 1             /**< the fields are written */
#define ZZ_TEXT_ERR_PARAM (-100) /**< a null pointer, or a block shorter than ZZ_TEXT_MIN_SIZE */

/** Resident identity card. */
typedef struct ZZ_CNText {
    char name[ZZ_TEXT_FIELD_SIZE(15)];      /**< holder's name */
    char sex[ZZ_TEXT_FIELD_SIZE(1)];        /**< sex code */
    char nation[ZZ_TEXT_FIELD_SIZE(2)];     /**< ethnic group code */
    char birthDate[ZZ_TEXT_FIELD_SIZE(8)];  /**< date of birth, YYYYMMDD */
    char address[ZZ_TEXT_FIELD_SIZE(35)];   /**< address */
    char idNumber[ZZ_TEXT_FIELD_SIZE(18)];  /**< identity number */
    char authority[ZZ_TEXT_FIELD_SIZE(15)]; /**< issuing authority */
    char validFrom[ZZ_TEXT_FIELD_SIZE(8)];  /**< first day of validity, YYYYMMDD */
    char validTo[ZZ_TEXT_FIELD_SIZE(8)];    /**< a date, or the card's text for no end */
} ZZ_CNText;

/** Residence permit for residents of Hong Kong, Macau and Taiwan. */
typedef struct ZZ_GATText {
    char name[ZZ_TEXT_FIELD_SIZE(15)];      /**< holder's name */
    char sex[ZZ_TEXT_FIELD_SIZE(1)];        /**< sex code */
    char birthDate[ZZ_TEXT_FIELD_SIZE(8)];  /**< date of birth, YYYYMMDD */
    char address[ZZ_TEXT_FIELD_SIZE(35)];   /**< address */
    char idNumber[ZZ_TEXT_FIELD_SIZE(18)];  /**< identity number */
    char authority[ZZ_TEXT_FIELD_SIZE(15)]; /**< issuing authority */
    char validFrom[ZZ_TEXT_FIELD_SIZE(8)];  /**< first day of validity, YYYYMMDD */
    char validTo[ZZ_TEXT_FIELD_SIZE(8)];    /**< end of validity */
    char passNumber[ZZ_TEXT_FIELD_SIZE(9)]; /**< pass number */
    char issueCount[ZZ_TEXT_FIELD_SIZE(2)]; /**< number of issues */
} ZZ_GATText;

/** Foreigner's permanent residence permit. */
typedef struct ZZ_PRPText {
    char englishName[ZZ_TEXT_FIELD_SIZE(60)];  /**< name in Latin letters */
    char sex[ZZ_TEXT_FIELD_SIZE(1)];           /**< sex code */
    char permitNumber[ZZ_TEXT_FIELD_SIZE(15)]; /**< permit number */
    char country[ZZ_TEXT_FIELD_SIZE(3)];       /**< country code */
    char chineseName[ZZ_TEXT_FIELD_SIZE(15)];  /**< name in Chinese */
    char issueDate[ZZ_TEXT_FIELD_SIZE(8)];     /**< date of issue, YYYYMMDD */
    char validTo[ZZ_TEXT_FIELD_SIZE(8)];       /**< end of validity */
    char birthDate[ZZ_TEXT_FIELD_SIZE(8)];     /**< date of birth, YYYYMMDD */
    char version[ZZ_TEXT_FIELD_SIZE(2)];       /**< permit version */
    char authorityCode[ZZ_TEXT_FIELD_SIZE(4)]; /**< issuing authority code */
    char cardType[ZZ_TEXT_FIELD_SIZE(1)];      /**< card-type character */
} ZZ_PRPText;

/**
 * Card-type character of the block, as UTF-8, into cardType (at least
 * ZZ_TEXT_FIELD_SIZE(1) = 4 bytes).
 */
ZZ_API int SDT_DecodeCardType(const unsigned char* text, int textLen, char* cardType);

/** Splits the block by the resident identity card's layout into *out. */
ZZ_API int SDT_DecodeCNText(const unsigned char* text, int textLen, ZZ_CNText* out);

/** Splits the block by the Hong Kong, Macau and Taiwan residence permit's layout into *out. */
ZZ_API int SDT_DecodeGATText(const unsigned char* text, int textLen, ZZ_GATText* out);

/** Splits the block by the foreigner's permanent residence permit's layout into *out. */
ZZ_API int SDT_DecodePRPText(const unsigned char* text, int textLen, ZZ_PRPText* out);

/** @} */
/* ==== END SECTION: card text layouts ==== */

/* ==== SECTION: the decoded card ==== */
/**
 * @defgroup card The decoded card
 *
 * SDT_DecodeCard turns the blocks of one card read into a ZZ_Card: its layout, and every
 * field of that layout under one stable English name, the same in every face of the library
 * (the members of the card's JSON, SDT_CardToJson). Decisions, once for every face:
 *
 *  - Layout, by the card-type character at byte 248 of the text block: a space or U+0000
 *    the resident identity card, "J" the Hong Kong/Macau/Taiwan residence permit, "I" or "Y"
 *    the foreigner's permanent residence permit; any other character, or a text block shorter
 *    than ZZ_TEXT_MIN_SIZE, ZZ_CARD_UNKNOWN with no fields (read by another layout it would
 *    give another card's fields).
 *  - Text: valid UTF-8 as the layouts above give it (a surrogate pair one character, a lone
 *    surrogate U+FFFD). `raw` holds the field exactly as the card does, padding included;
 *    `value` the same without the spaces (U+0020) before and after. A U+0000 unit ends both.
 *  - Dates (kind ZZ_FIELD_DATE): `value` of eight digits YYYYMMDD that name a day of the
 *    Gregorian calendar (year 0001..9999, February 29 in leap years only) is ZZ_DATE_VALID
 *    with year, month and day; "长期" ("long-term", a card valid without end) in the end of
 *    validity (validTo) is ZZ_DATE_LONG_TERM; anything else (20230231, 00000000, blanks,
 *    "长期" as a birth date) is ZZ_DATE_INVALID. year, month and day are 0 unless valid: no
 *    date is ever made up from a value that is none.
 *  - Codes (kind ZZ_FIELD_CODE: sex, ethnicGroup, country): `value` is the code as on the
 *    card; nameEnglish and nameChinese its names from the library's one table (sex as in
 *    GB/T 2261.1, ethnic group GB/T 3304, country ISO 3166-1 alpha-3), NULL both when the
 *    table has no such code. The names are static strings.
 *  - The photo and fingerprint blocks are copied into the card as they are, for
 *    SDT_CardToJson; fingerprint NULL means the read did not ask for one.
 *
 * Plain data, no pointers into the caller's blocks: a ZZ_Card may be copied, kept and used
 * on any thread. Its names (`name`, layoutName, the code names) point to static text.
 * @{
 */
#define ZZ_CARD_UNKNOWN 0   /**< no layout known for the card-type character */
#define ZZ_CARD_RESIDENT 1  /**< resident identity card */
#define ZZ_CARD_PERMIT 2    /**< residence permit for residents of Hong Kong, Macau and Taiwan */
#define ZZ_CARD_FOREIGNER 3 /**< foreigner's permanent residence permit */

/* Field identifiers: the index of a field in ZZ_Card.fields, with its stable name. */
#define ZZ_FIELD_NAME 0              /**< "name": resident, permit */
#define ZZ_FIELD_ENGLISH_NAME 1      /**< "englishName": foreigner */
#define ZZ_FIELD_CHINESE_NAME 2      /**< "chineseName": foreigner */
#define ZZ_FIELD_SEX 3               /**< "sex" (code): every layout */
#define ZZ_FIELD_ETHNIC_GROUP 4      /**< "ethnicGroup" (code): resident */
#define ZZ_FIELD_BIRTH_DATE 5        /**< "birthDate" (date): every layout */
#define ZZ_FIELD_ADDRESS 6           /**< "address": resident, permit */
#define ZZ_FIELD_ID_NUMBER 7         /**< "idNumber": resident, permit */
#define ZZ_FIELD_ISSUING_AUTHORITY 8 /**< "issuingAuthority": resident, permit */
#define ZZ_FIELD_VALID_FROM 9        /**< "validFrom" (date): resident, permit */
#define ZZ_FIELD_VALID_TO 10         /**< "validTo" (date, may be long-term): every layout */
#define ZZ_FIELD_PASS_NUMBER 11      /**< "passNumber": permit */
#define ZZ_FIELD_ISSUE_COUNT 12      /**< "issueCount": permit */
#define ZZ_FIELD_COUNTRY 13          /**< "country" (code): foreigner */
#define ZZ_FIELD_PERMIT_NUMBER 14    /**< "permitNumber": foreigner */
#define ZZ_FIELD_ISSUE_DATE 15       /**< "issueDate" (date): foreigner */
#define ZZ_FIELD_PERMIT_VERSION 16   /**< "permitVersion": foreigner */
#define ZZ_FIELD_AUTHORITY_CODE 17   /**< "authorityCode": foreigner */
#define ZZ_FIELD_COUNT 18            /**< the number of field identifiers */

/* What a field is (ZZ_CardField.kind). */
#define ZZ_FIELD_ABSENT 0 /**< not a field of the card's layout: value and raw empty */
#define ZZ_FIELD_TEXT 1   /**< text: value and raw */
#define ZZ_FIELD_CODE 2   /**< a code: value, and its names in nameEnglish and nameChinese */
#define ZZ_FIELD_DATE 3   /**< a date: value, and dateState with year, month and day */

/* A date field's state (ZZ_CardField.dateState). */
#define ZZ_DATE_INVALID 0   /**< not a day of the calendar: year, month and day are 0 */
#define ZZ_DATE_VALID 1     /**< a day of the calendar: year, month and day */
#define ZZ_DATE_LONG_TERM 2 /**< "长期": valid without end */

/** The longest field has 60 units: its UTF-8 and the terminator fit this many bytes. */
#define ZZ_CARD_TEXT_SIZE ZZ_TEXT_FIELD_SIZE(60)

/** One field of a decoded card. */
typedef struct ZZ_CardField {
    int kind;                      /**< ZZ_FIELD_ABSENT, _TEXT, _CODE or _DATE */
    const char* name;              /**< the stable name ("birthDate"), set for absent fields too */
    char value[ZZ_CARD_TEXT_SIZE]; /**< trimmed UTF-8, NUL-terminated */
    char raw[ZZ_CARD_TEXT_SIZE];   /**< as the card holds it, padding included */
    int dateState;                 /**< ZZ_FIELD_DATE: ZZ_DATE_VALID, _LONG_TERM or _INVALID */
    int year;                      /**< ZZ_DATE_VALID only; else 0 */
    int month;                     /**< ZZ_DATE_VALID only; else 0 */
    int day;                       /**< ZZ_DATE_VALID only; else 0 */
    const char* nameEnglish;       /**< ZZ_FIELD_CODE: the code's English name, NULL when not listed */
    const char* nameChinese;       /**< ZZ_FIELD_CODE: the code's Chinese name, NULL when not listed */
} ZZ_CardField;

/** One card, decoded by SDT_DecodeCard. */
typedef struct ZZ_Card {
    int layout;                                   /**< ZZ_CARD_RESIDENT, _PERMIT, _FOREIGNER or _UNKNOWN */
    const char* layoutName;                       /**< "resident", "permit", "foreigner" or "unknown" */
    char typeCharacter[ZZ_TEXT_FIELD_SIZE(1)];    /**< as on the card; "" for U+0000 or a short block */
    int fieldCount;                               /**< fields of the layout: 0 for ZZ_CARD_UNKNOWN */
    int order[ZZ_FIELD_COUNT];                    /**< their identifiers in the card's order (order[0..fieldCount-1]) */
    ZZ_CardField fields[ZZ_FIELD_COUNT];          /**< by identifier */
    int textLen;                                  /**< the text block's length as read */
    unsigned char photo[ZZ_BLOCK_MAX_SIZE];       /**< the photo block, photoLen bytes */
    int photoLen;                                 /**< 0: no photo block */
    unsigned char fingerprint[ZZ_BLOCK_MAX_SIZE]; /**< the fingerprint block, fingerprintLen bytes */
    int fingerprintLen;                           /**< 0: no fingerprint block */
    int fingerprintRead;                          /**< 1 when the read asked for the fingerprint block */
} ZZ_Card;

/**
 * Decodes one card from its blocks as SDT_ReadBaseMsg / SDT_ReadBaseFPMsg / SDT_ReadCard give
 * them: text (textLen bytes), photo (photoLen bytes, NULL when photoLen is 0) and fingerprint
 * (NULL when not read). Returns ZZ_TEXT_OK with *card filled, or ZZ_TEXT_ERR_PARAM for a null
 * card or text, a null block with a non-zero length, or a length below 0 or above
 * ZZ_BLOCK_MAX_SIZE; *card is then not written. Takes no lock, logs nothing (no holder data
 * in logs), may run on any thread.
 */
ZZ_API int SDT_DecodeCard(const unsigned char* text, int textLen, const unsigned char* photo, int photoLen,
                          const unsigned char* fingerprint, int fingerprintLen, ZZ_Card* card);

/** @} */

/* ==== END SECTION: the decoded card ==== */

/* ==== SECTION: the card as JSON ==== */
/**
 * @defgroup card_json The card as JSON
 *
 * SDT_CardToJson renders a decoded card as the one JSON object that every face gives for it
 * (`sdtcard read --json`, the bridge of `sdtcard serve`, Java's and Python's toJson), byte for
 * byte for the same card and flags. The installed JSON Schema
 * (share/zuzarizez/card.schema.json) describes it; its members, in this order:
 * ```
 *   schemaVersion      ZZ_CARD_JSON_SCHEMA_VERSION; raised when a member changes meaning or goes
 *   cardType           layoutName: "resident", "permit", "foreigner" or "unknown"
 *   cardTypeCharacter  the card-type character as on the card
 *   <field name>       each field of the layout in the card's order (ZZ_Card.order):
 *                        text  "value" (trimmed)
 *                        code  {"code": value, "name": English or null, "nameZh": Chinese or null}
 *                        date  {"card": value, "state": "valid" | "longTerm" | "invalid",
 *                               "iso": "YYYY-MM-DD" when valid, else null}
 *   photo              with ZZ_JSON_PHOTO, the photo as a base64 BMP file (SDT_Wlt2BmpBuffer)
 *                      when the card has a photo block and the decoder takes it; else null
 *   photoError         with ZZ_JSON_PHOTO only, when a photo block did not decode: in words
 *   fingerprint        with ZZ_JSON_FINGERPRINT only: the fingerprint block in base64, or null
 *                      when the read did not ask for it
 *   blocks             {"text": textLen, "photo": photoLen} and "fingerprint": fingerprintLen
 *                      when the read asked for it
 * ```
 *
 * Text is UTF-8 as it is (no `\u` escapes but for control characters, '"' and '\\'); without
 * ZZ_JSON_INDENT the object is one line, with it two spaces indent each level.
 * @{
 */
/** The schemaVersion of the JSON; raised when a member changes meaning or goes. */
#define ZZ_CARD_JSON_SCHEMA_VERSION 1

#define ZZ_JSON_PHOTO 1       /**< decode the photo into "photo" (needs libwlt.so) */
#define ZZ_JSON_FINGERPRINT 2 /**< add "fingerprint" with the block in base64 */
#define ZZ_JSON_INDENT 4      /**< indented over several lines instead of one line */

/** Room for any card's JSON with any flags, the terminating NUL included. */
#define ZZ_CARD_JSON_MAX_SIZE 65536

#define ZZ_TEXT_ERR_SPACE (-101) /**< SDT_CardToJson: json too small; *jsonLen says how large */

/**
 * Writes the JSON of *card with the flags above into json (jsonSize bytes) as a
 * NUL-terminated string and its length without the NUL into *jsonLen. Returns ZZ_TEXT_OK;
 * ZZ_TEXT_ERR_SPACE when jsonSize is too small, with the bytes needed (NUL included) in
 * *jsonLen and json not written; ZZ_TEXT_ERR_PARAM for a null card, json or jsonLen, a card
 * SDT_DecodeCard did not fill or unknown flags (nothing written). With ZZ_JSON_PHOTO the call
 * loads and runs the photo decoder; otherwise it takes no lock. Any thread.
 */
ZZ_API int SDT_CardToJson(const ZZ_Card* card, int flags, char* json, int jsonSize, int* jsonLen);

/** @} */

/* ==== END SECTION: the card as JSON ==== */

/* ==== SECTION: waiting for cards and watching a reader ==== */
/**
 * @defgroup watch Waiting for cards and watching a reader
 *
 * Above the commands: waiting for a card, and a watcher that follows a reader's field and the
 * reader itself, so that no program writes its own poll loop.
 *
 * Threads: the library starts none. Every search, read and reopen runs on the thread inside
 * SDT_WaitForCard or SDT_WatcherNext, and between its polls that thread sleeps on a condition
 * that SDT_Cancel, SDT_WatcherCancel and SDT_WatcherClose, called from any other thread, end at
 * once. A command already on the wire is let finish first: milliseconds on a reader that
 * answers, up to the exchange's silence limit (1 s on serial, 2 s on USB) on one that does not.
 * The reader's own commands hold its handle's lock for one exchange or one read at a time, so
 * other commands on the same reader (from any thread) go in between the polls.
 * @{
 */

/** A cancellation for waits: set once from any thread, it ends every wait that uses it. */
typedef struct ZZ_Cancel ZZ_Cancel;

/** A new cancellation, not set; NULL when out of memory. */
ZZ_API ZZ_Cancel* SDT_CancelCreate(void);
/** Sets it: every SDT_WaitForCard given it returns ZZ_ERR_CANCELLED, at once and from then on. */
ZZ_API void SDT_Cancel(ZZ_Cancel* cancel);
/** Frees it; no wait may be using it any more. NULL is ignored. */
ZZ_API void SDT_CancelDestroy(ZZ_Cancel* cancel);

/**
 * Searches the reader's field every pollMs milliseconds (below 10: 10) until a card is in it:
 * ZZ_SW_CARD_FOUND. timeoutMs < 0 waits without end; otherwise, after timeoutMs with no card,
 * ZZ_ERR_TIMEOUT (0: one search). ZZ_ERR_CANCELLED once cancel (may be NULL) is set, before or
 * during the wait. Any search result that is not of ZZ_CLASS_NO_CARD ends the wait and is
 * returned (a silent reader's ZZ_EXCHANGE_NO_REPLY, ZZ_ERR_HANDLE, a refusal; a search
 * answered with plain success as ZZ_ERR_REPLY_LAYOUT). The card is found, not yet selected.
 */
ZZ_API int SDT_WaitForCard(void* handle, int timeoutMs, int pollMs, ZZ_Cancel* cancel);

/**
 * A watcher over one reader: it opens the reader, searches its field every pollMs
 * milliseconds (below 10: 10) and yields what changed as events, one per SDT_WatcherNext.
 *
 *  - ZZ_EVENT_CARD_PLACED: a card came into the field and was read, once per placement: a card
 *    left lying there is not read again. The blocks are those of SDT_ReadBaseMsg (with
 *    ZZ_WATCH_FINGERPRINT, of SDT_ReadBaseFPMsg), ready for the card text calls; `card` is
 *    the same read decoded as SDT_DecodeCard decodes it, ready for SDT_CardToJson.
 *  - ZZ_EVENT_READ_FAILED: a card came but could not be read; result and step say where and
 *    why (as SDT_ReadCard's). It is not tried again until it has left the field.
 *  - ZZ_EVENT_CARD_REMOVED: the card placed before has left the field (also just before
 *    ZZ_EVENT_READER_LOST when a card was there).
 *  - ZZ_EVENT_READER_LOST: the reader stopped answering (result in family ZZ_FAMILY_SDT, of
 *    class no reply, line lost or bad argument) or could not be opened (family
 *    ZZ_FAMILY_OPEN, result an errno). The watcher closes it and opens it again by itself,
 *    first after pollMs, then at doubling intervals of at most 1000 ms. Reported once per loss.
 *  - ZZ_EVENT_READER_BACK: the reader answers again after ZZ_EVENT_READER_LOST.
 *
 * A serial reader is reopened by the path given, so that a link such as
 * /dev/serial/by-id/... that udev points at the adapter's new device keeps working; a USB
 * reader by its serial number (NULL or "": the first reader attached, vendor 0x0400 product
 * 0xC35A, whichever it is at each reopen). A search whose answer is garbled changes nothing:
 * the next poll asks again.
 */
typedef struct ZZ_Watcher ZZ_Watcher;

#define ZZ_WATCH_FINGERPRINT 1 /**< flag: read the base message with the fingerprint block */

#define ZZ_EVENT_CARD_PLACED 1  /**< event: a card came into the field and was read */
#define ZZ_EVENT_CARD_REMOVED 2 /**< event: the card placed before has left the field */
#define ZZ_EVENT_READ_FAILED 3  /**< event: a card came but could not be read */
#define ZZ_EVENT_READER_LOST 4  /**< event: the reader stopped answering or did not open */
#define ZZ_EVENT_READER_BACK 5  /**< event: the reader answers again */

/** One event of a watcher, as SDT_WatcherNext writes it. */
typedef struct ZZ_WatchEvent {
    int kind;              /**< ZZ_EVENT_* */
    int family;            /**< of result: ZZ_FAMILY_SDT, or ZZ_FAMILY_OPEN for a reader that did not open */
    int result;            /**< READ_FAILED, READER_LOST: what failed; otherwise ZZ_SW_SUCCESS */
    int step;              /**< READ_FAILED: ZZ_READ_STEP_*; otherwise 0 */
    unsigned int textLen;  /**< CARD_PLACED: the text block's length; otherwise 0 */
    unsigned int photoLen; /**< CARD_PLACED: the photo block's length; otherwise 0 */
    unsigned int
        fingerprintLen; /**< CARD_PLACED with ZZ_WATCH_FINGERPRINT: the fingerprint block's length; otherwise 0 */
    unsigned char text[ZZ_BLOCK_MAX_SIZE];        /**< the text block, textLen bytes */
    unsigned char photo[ZZ_BLOCK_MAX_SIZE];       /**< the photo block, photoLen bytes */
    unsigned char fingerprint[ZZ_BLOCK_MAX_SIZE]; /**< the fingerprint block, fingerprintLen bytes */
    ZZ_Card card; /**< CARD_PLACED: the card decoded from the blocks; otherwise all zero (layoutName NULL) */
} ZZ_WatchEvent;

/**
 * A watcher on the serial port at path (at baud). The reader is opened at once; one that
 * cannot be opened is not an error: the first event is then ZZ_EVENT_READER_LOST. flags: 0 or
 * ZZ_WATCH_FINGERPRINT. NULL for a NULL or empty path, or out of memory.
 */
ZZ_API ZZ_Watcher* SDT_WatchSerial(const char* path, int baud, int pollMs, int flags);
/** As SDT_WatchSerial, on the USB reader with that serial number (NULL or "": the first). */
ZZ_API ZZ_Watcher* SDT_WatchUsb(const char* serial, int pollMs, int flags);

/**
 * Polls until there is an event and writes it to *event: ZZ_SW_SUCCESS. ZZ_ERR_TIMEOUT when
 * none came within timeoutMs (< 0: without end; 0: only what is due now), *event untouched.
 * ZZ_ERR_CANCELLED once the watcher is cancelled or being closed, also for a call already
 * waiting. ZZ_ERR_HANDLE for a NULL or closed watcher or a NULL event. One thread at a time
 * polls; a second thread calling meanwhile waits for the events the first one finds, and
 * each event goes to one caller.
 */
ZZ_API int SDT_WatcherNext(ZZ_Watcher* watcher, int timeoutMs, ZZ_WatchEvent* event);

/**
 * The open reader handle, for commands of the caller's own between events (the SAM's status,
 * a read on demand); NULL while the reader is lost. The watcher owns it: never close it. A
 * handle that the watcher has closed since (the reader was lost) is refused with
 * ZZ_ERR_HANDLE. When usbDevice is non-NULL and the reader is a USB reader, it receives the
 * record the reader was opened by (its serial number among others).
 */
ZZ_API void* SDT_WatcherReader(ZZ_Watcher* watcher, _XUSBDevice* usbDevice);

/** Ends every SDT_WatcherNext, now and later, with ZZ_ERR_CANCELLED. Any thread. */
ZZ_API void SDT_WatcherCancel(ZZ_Watcher* watcher);

/**
 * Cancels, waits until no thread is inside a call on the watcher, closes its reader and frees
 * it. Any thread. Afterwards the watcher is refused with ZZ_ERR_HANDLE (NULL, nothing) until
 * 256 further watchers have been closed; then its memory may serve a newer one.
 */
ZZ_API void SDT_WatcherClose(ZZ_Watcher* watcher);

/** @} */

/* ==== END SECTION: waiting for cards and watching a reader ==== */

#ifdef __cplusplus
}
#endif

#endif /* ZUZARIZEZ_H */
