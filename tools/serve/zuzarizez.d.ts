// SPDX-License-Identifier: Apache-2.0
// The types of zuzarizez.js, the browser's client of sdtcard serve.

export declare const ErrorCode: {
  readonly ReaderFailed: 1;
  readonly BadRequest: 2;
  readonly NoReader: 3;
  readonly NoCard: 4;
  readonly Refused: 6;
  readonly NoSuchPath: 7;
  readonly Busy: 8;
  readonly NoVoiceUnit: 9;
  readonly TooLarge: 10;
  readonly Internal: 11;
  /** Nothing answers at the service's address. */
  readonly NotRunning: 100;
  /** The browser keeps the page from the computer's own services (local network access). */
  readonly LocalNetworkBlocked: 101;
  /** Something answered, but not as the service does. */
  readonly BadAnswer: 102;
};
export type ErrorCode = (typeof ErrorCode)[keyof typeof ErrorCode];

export declare const DEFAULT_SERVICE: string;

export declare class ReaderError extends Error {
  constructor(code: number, message: string, status?: number);
  /** One of ErrorCode; a newer service may send others. */
  readonly code: number;
  /** The service's HTTP status, 0 when it did not answer. */
  readonly status: number;
}

export interface CodedValue {
  code: string;
  name: string | null;
  nameZh: string | null;
}

export interface CardDate {
  card: string;
  state: "valid" | "longTerm" | "invalid";
  iso: string | null;
}

export interface Card {
  schemaVersion: 1;
  cardType: "resident" | "permit" | "foreigner" | "unknown";
  cardTypeCharacter: string;
  name?: string;
  englishName?: string;
  chineseName?: string;
  sex?: CodedValue;
  ethnicGroup?: CodedValue;
  birthDate?: CardDate;
  address?: string;
  idNumber?: string;
  issuingAuthority?: string;
  validFrom?: CardDate;
  validTo?: CardDate;
  passNumber?: string;
  issueCount?: string;
  country?: CodedValue;
  permitNumber?: string;
  issueDate?: CardDate;
  permitVersion?: string;
  authorityCode?: string;
  /** The photo as a base64 BMP file; null when there is none or no decoder. */
  photo: string | null;
  /** Why the photo block did not decode, only then. */
  photoError?: string;
  /** The fingerprint block in base64, when read. */
  fingerprint?: string | null;
  blocks: { text: number; photo: number; fingerprint?: number };
}

export interface Status {
  service: { name: string; version: string };
  reader:
    | { kind: "serial"; port: string; baud: number }
    | { kind: "usb"; ids: string; serial: string };
  sam: { status: string; identity: string | null };
}

export type ReaderEvent =
  | { type: "card"; card: Card }
  | { type: "card-removed" }
  | { type: "card-error"; message: string }
  | { type: "reader-lost"; message: string }
  | { type: "reader-back" };

export interface EventHandlers {
  /** Every event, as it comes (events then are not kept for the iterator). */
  onEvent?: (event: ReaderEvent) => void;
  /** The stream is open: the page is listening. */
  onOpen?: () => void;
  /** The stream dropped; it reconnects by itself. */
  onInterrupted?: () => void;
  /** The stream gave up, and why. */
  onClosed?: (error: ReaderError) => void;
}

export declare class CardEvents implements AsyncIterableIterator<ReaderEvent> {
  /** Opens the event stream of the service at `service` (as CardReader.events() does). */
  constructor(service: string, handlers?: EventHandlers);
  /** True while the stream is open. */
  readonly listening: boolean;
  close(): void;
  next(): Promise<IteratorResult<ReaderEvent, undefined>>;
  return(): Promise<IteratorResult<ReaderEvent, undefined>>;
  [Symbol.asyncIterator](): CardEvents;
}

export declare class CardReader {
  /** service: the service's address, http://127.0.0.1:17480 unless told. */
  constructor(service?: string);
  readonly service: string;
  status(): Promise<Status>;
  /** The card in the field; with fingerprint: true, its fingerprint block too. */
  read(options?: { fingerprint?: boolean }): Promise<Card>;
  events(handlers?: EventHandlers): CardEvents;
  /** Plays prompt 0..255 on the voice unit. */
  voice(prompt: number): Promise<{ played: number }>;
}
