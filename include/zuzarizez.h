/*
 * zuzarizez — driver library for second-generation resident identity card readers.
 *
 * This is the one header integrators need. Every function below is exported from
 * libzuzarizez.so under its plain C name. Conventions that hold throughout:
 *
 *  - Every function returns a signed 32-bit result code (or a handle / nothing where
 *    stated). Nothing throws, nothing aborts the host process.
 *  - Functions that take a reader handle return ZZ_ERR_HANDLE (-1) when the handle is
 *    null, was never opened, has been closed, or has no channel; they then touch
 *    neither the device nor any output.
 *  - Output buffers are written only on success, and commands take no buffer
 *    capacities: the caller supplies buffers of at least the sizes named by the
 *    ZZ_*_SIZE constants below.
 *  - All work runs on the caller's thread. Commands on one handle are serialised;
 *    different handles may be used from different threads in parallel.
 */
#ifndef ZUZARIZEZ_H
#define ZUZARIZEZ_H

#include <stdint.h>

#if defined(ZZ_BUILDING_LIBRARY)
#define ZZ_API __attribute__((visibility("default")))
#else
#define ZZ_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ==== SECTION: common types ==== */

/*
 * One USB device, as filled by enumeration and passed to open. Packed, 80 bytes,
 * all numbers little-endian. serialNumber is NUL-terminated ASCII (empty when the
 * device's serial string could not be read).
 */
#pragma pack(push, 1)
typedef struct _XUSBDevice {
    uint16_t vid;
    uint16_t pid;
    char serialNumber[64];
    uint32_t bus_number;
    uint32_t device_address;
    uint32_t extraPtr; /* not used by the library; enumeration leaves it as it was */
} _XUSBDevice;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(_XUSBDevice) == 80, "_XUSBDevice must be 80 bytes");
#else
_Static_assert(sizeof(_XUSBDevice) == 80, "_XUSBDevice must be 80 bytes");
#endif

/* ==== END SECTION: common types ==== */

/* ==== SECTION: result codes ==== */

/* Results shared by every function that takes a reader handle. */
#define ZZ_ERR_HANDLE (-1) /* null, unknown or closed handle, or handle without channel */

/*
 * Results of the SDT exchange, passed through unchanged by every SDT command.
 * A command that got a well-formed reply returns the reply's status byte instead
 * (ZZ_SW_SUCCESS, ZZ_SW_CARD_FOUND, or the reader's failure status).
 */
#define ZZ_EXCHANGE_NO_REPLY 2    /* no complete reply within 1000 ms of reader silence */
#define ZZ_EXCHANGE_NOT_SENT 3    /* not one byte of the command could be written */
#define ZZ_EXCHANGE_BAD_REPLY 33  /* the reply does not start with AA AA AA 96 69 */
/*
 * A reply that does not fit the 8192-byte receive area (its header declares more, or a USB
 * transfer delivers more) can never be taken in whole: the exchange stops reading at once
 * and reports ZZ_EXCHANGE_NO_REPLY. Nothing is ever stored past the receive area; on a
 * serial port the bytes not read stay in the port.
 */
#define ZZ_RECV_BUFFER_SIZE 8192

#define ZZ_SW_SUCCESS 0x90    /* command succeeded */
#define ZZ_SW_CARD_FOUND 0x9F /* SDT_StartFindIDCard: a card is in the field */
#define ZZ_ERR_CHECKSUM 0x10  /* the reply's checksum is wrong; no output was written */

/* ==== END SECTION: result codes ==== */

/* ==== SECTION: logging ==== */

/*
 * Log levels: 2 VERBOSE, 3 DEBUG, 4 INFO, 5 WARN, 6 ERROR, 7 ASSERT. A message is
 * written when its level is >= the configured level. The library logs traces at 3,
 * warnings at 5 and failures at 6; the default level 7 keeps it silent. Buffer dumps
 * appear only at level 3 or lower. Levels outside 0..7 print with an empty name.
 * Messages from concurrent threads are written one whole message at a time.
 */
#define ZZ_LOG_CONSOLE 1 /* log type: standard output */
#define ZZ_LOG_FILE 2    /* log type: append to the configured log file */

/* Sets the log threshold. */
ZZ_API void SDT_SetLogLevel(int level);

/*
 * Sets threshold and destination. fileName is used only when non-null and non-empty;
 * otherwise the previously configured file stays in force. Names of 512 characters or
 * more are refused whole (the previous name stays in force): a cut path would send the
 * log to some other file. A log file that grows past 52,428,800 bytes loses its first
 * 5,242,880 bytes; the trim writes through a private temporary file
 * ("vylog.txt.XXXXXX") in the log file's own directory, and a failed trim leaves the log
 * as it was.
 */
ZZ_API void SDT_ConfigLog(int level, int type, const char* fileName);

/* ==== END SECTION: logging ==== */

/* ==== SECTION: reader handles ==== */

/*
 * Opens a reader and returns its handle, or NULL.
 *  - device non-NULL: the USB reader the record describes (port and baud ignored).
 *  - else port non-NULL: the serial port at that path (for example "/dev/ttyUSB0")
 *    at baud (8 data bits, no parity, one stop bit, no flow control).
 *  - both NULL: NULL.
 */
ZZ_API void* SDT_OpenDevice2(_XUSBDevice* device, const char* port, int baud);

/*
 * Closes a reader handle and releases its channel. Returns 0 (or the USB close result
 * for a USB reader), ZZ_ERR_HANDLE for a bad handle. Afterwards every call with the
 * handle, including a second close, returns ZZ_ERR_HANDLE; a call that was waiting for
 * the handle while it was closed also returns ZZ_ERR_HANDLE. The handle's small record
 * stays allocated so that stale handles are always recognised.
 */
ZZ_API int SDT_CloseDevice(void* handle);

/* ==== END SECTION: reader handles ==== */

/* ==== SECTION: SAM commands ==== */
/* ==== END SECTION: SAM commands ==== */

/* ==== SECTION: card search and reading ==== */
/* ==== END SECTION: card search and reading ==== */

/* ==== SECTION: verification commands ==== */
/* ==== END SECTION: verification commands ==== */

/* ==== SECTION: USB readers and device access ==== */
/* ==== END SECTION: USB readers and device access ==== */

/* ==== SECTION: HID voice prompts ==== */
/* ==== END SECTION: HID voice prompts ==== */

/* ==== SECTION: IC-card module ==== */

/*
 * The reader's IC-card module, reachable on serial readers only. Every VYMF_ function
 * takes a reader handle from SDT_OpenDevice2 and returns ZZ_MF_OK (0) or one of the codes
 * below. Numbers exchanged with the module (serials, card type, answer) are little-endian
 * on the wire and arrive here as host integers. Hexadecimal texts are upper case and NOT
 * NUL-terminated. Outputs are written only on success (ReadBankCardNum clears its digits
 * first).
 *
 * Result codes (besides ZZ_ERR_HANDLE, -1):
 */
#define ZZ_MF_OK 0
#define ZZ_MF_ERR_ARG (-3)      /* an argument is null or out of range; nothing was sent */
#define ZZ_MF_ERR_BUFFER (-4)   /* VYMF_RDY_Read: the block data exceed the caller's buffer */
#define ZZ_MF_ERR_PARTIAL (-5)  /* part of a reply came, not the whole frame, within 1000 ms */
#define ZZ_MF_ERR_NO_REPLY (-6) /* not one reply byte came within 1000 ms */
#define ZZ_MF_ERR_SEND (-7)     /* the command could not be written whole within 2000 ms */
#define ZZ_MF_ERR_BCC (-8)      /* the reply's block check byte is wrong */
/*
 * The reply reports failure without a failure code (no data, or a code byte of 0), or it
 * reports success but carries fewer data bytes than the command takes (nothing is then
 * copied out), or (VYMF_ReadBankCardNum) it holds no digits or fewer than it announces.
 */
#define ZZ_MF_ERR_NO_DATA (-9)
#define ZZ_MF_ERR_KEY (-10)     /* the key text is not exactly 12 hexadecimal digits */
#define ZZ_MF_ERR_USB (-12)     /* the reader is a USB reader, which has no card module */
/*
 * -n (n = 1..255): the module reported failure with code byte n. Such a code may coincide
 * with one of the codes above; the module's codes are its own.
 */

/* Request codes of FindCard and ReadICCardSnr (ISO/IEC 14443-3 type A). */
#define ZZ_MF_REQA 0x26 /* cards that are not halted */
#define ZZ_MF_WUPA 0x52 /* all cards, halted ones included */

/* Buffer sizes the caller supplies. */
#define ZZ_MF_DEVNUM_SIZE 8          /* device number */
#define ZZ_MF_VERSION_SIZE 6         /* module version */
#define ZZ_MF_IDSNR_TEXT_SIZE 16     /* identity card serial number text */
#define ZZ_MF_DNCODE_TEXT_SIZE 510   /* largest identity card code text (2 x 255 characters) */
#define ZZ_MF_MAX_WRITE_LENGTH 245   /* most bytes one VYMF_RDY_Write can carry */

/* Stores the module's device number (ZZ_MF_DEVNUM_SIZE bytes from number). */
ZZ_API int VYMF_SetDevNum(void* handle, const unsigned char* number);

/* Reads the device number: one leading byte into *first, ZZ_MF_DEVNUM_SIZE bytes into number. */
ZZ_API int VYMF_GetDevNum(void* handle, unsigned char* first, unsigned char* number);

/* Reads the module version: ZZ_MF_VERSION_SIZE bytes into version. */
ZZ_API int VYMF_GetDevVersionNum(void* handle, unsigned char* version);

/*
 * Searches the field for a type A card with request ZZ_MF_REQA or ZZ_MF_WUPA (anything
 * else: ZZ_MF_ERR_ARG); the card's type (its ATQA) goes to *cardType.
 */
ZZ_API int VYMF_FindCard(void* handle, unsigned char request, uint16_t* cardType);

/* Anticollision: a leading byte into *first, the card's 4-byte serial number into *serial. */
ZZ_API int VYMF_AntiCard(void* handle, unsigned char* first, uint32_t* serial);

/* Selects the card with that serial number; its select answer goes to *answer. */
ZZ_API int VYMF_SelectCard(void* handle, uint32_t serial, uint32_t* answer);

/* Halts the selected card. */
ZZ_API int VYMF_Halt(void* handle);

/*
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
ZZ_API int VYMF_RDY_Read(void* handle, int flag1, int flag2, int count, int block, const char* key,
                         uint32_t* serial, unsigned char* blockData, uint32_t* length);
ZZ_API int VYMF_RDY_Write(void* handle, int flag1, int flag2, int count, int block, const char* key,
                          const unsigned char* blockData, uint32_t dataLength, uint32_t* serial);

/*
 * Reads an IC card's serial number into *serial, with request ZZ_MF_REQA or ZZ_MF_WUPA and
 * option 0 or 1 (taken as their low 8 bits; anything else: ZZ_MF_ERR_ARG).
 */
ZZ_API int VYMF_ReadICCardSnr(void* handle, int request, int option, uint32_t* serial);

/* Reads an identity card's serial number as ZZ_MF_IDSNR_TEXT_SIZE hexadecimal characters. */
ZZ_API int VYMF_ReadIDCardSnr(void* handle, char* text);

/*
 * Reads an identity card's further code as hexadecimal text, two characters per byte the
 * module sends. The length is not returned and the text is not terminated: supply
 * ZZ_MF_DNCODE_TEXT_SIZE characters, cleared beforehand if the end must be found.
 */
ZZ_API int VYMF_ReadIDCardDNCode(void* handle, char* text);

/*
 * Reads a bank card number. digits (capacity > 0 characters) is cleared first; on success
 * it holds the number's digits and the result is their count (terminated only when it is
 * below capacity). ZZ_MF_ERR_ARG when the number has more digits than capacity,
 * ZZ_MF_ERR_NO_DATA when the module sends no digits or fewer than it announces.
 */
ZZ_API int VYMF_ReadBankCardNum(void* handle, char* digits, int capacity);

/* ==== END SECTION: IC-card module ==== */

/* ==== SECTION: photo decoding ==== */
/* ==== END SECTION: photo decoding ==== */

/* ==== SECTION: card text layouts ==== */
/* ==== END SECTION: card text layouts ==== */

#ifdef __cplusplus
}
#endif

#endif /* ZUZARIZEZ_H */
