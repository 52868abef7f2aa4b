// SPDX-License-Identifier: Apache-2.0
// A page's code, typed against the declarations under --strict: what a page must be able
// to write compiles, and each misuse marked below must not.
import { CardReader, CardEvents, ErrorCode, ReaderError, DEFAULT_SERVICE } from "./zuzarizez";
import type { Card, ReaderEvent, Status } from "./zuzarizez";

function show(card: Card): string {
  const photo = card.photo !== null ? "data:image/bmp;base64," + card.photo : card.photoError ?? "no photo";
  const born = card.birthDate?.iso ?? card.birthDate?.card ?? "";
  const sex = card.sex ? card.sex.nameZh ?? card.sex.code : "";
  return [card.cardType, card.name ?? "", born, sex, photo, String(card.blocks.text)].join(" ");
}

function describe(event: ReaderEvent): string {
  switch (event.type) {
  case "card":
    return show(event.card);
  case "card-error":
  case "reader-lost":
    return event.message;
  case "card-removed":
  case "reader-back":
    return event.type;
  }
}

function explain(error: unknown): string {
  if (!(error instanceof ReaderError))
    throw error;
  switch (error.code) {
  case ErrorCode.NoCard:
    return "place the card";
  case ErrorCode.LocalNetworkBlocked:
    return "allow local network access";
  case ErrorCode.NotRunning:
    return "start the service";
  default:
    return error.code + " " + error.status + " " + error.message;
  }
}

export async function page(): Promise<string[]> {
  const reader = new CardReader(DEFAULT_SERVICE);
  const lines: string[] = [reader.service];
  try {
    const status: Status = await reader.status();
    lines.push(status.service.version, status.sam.identity ?? status.sam.status);
    if (status.reader.kind === "serial")
      lines.push(status.reader.port + " " + status.reader.baud);
    lines.push(show(await reader.read()));
    const withFingerprint = await reader.read({ fingerprint: true });
    lines.push(withFingerprint.fingerprint ?? "no fingerprint");
    lines.push(String((await reader.voice(3)).played));
  } catch (e) {
    lines.push(explain(e));
  }

  const callbacks: CardEvents = reader.events({
    onEvent: (event) => lines.push(describe(event)),
    onOpen: () => lines.push("listening"),
    onInterrupted: () => lines.push("reconnecting"),
    onClosed: (error) => lines.push(explain(error)),
  });
  lines.push(String(callbacks.listening));
  callbacks.close();

  const stream = reader.events();
  for await (const event of stream) {
    lines.push(describe(event));
    if (event.type === "card-removed")
      break;
  }
  const codes: number[] = [ErrorCode.Refused, ErrorCode.BadAnswer, new ReaderError(ErrorCode.Busy, "busy").code];
  lines.push(codes.join(","));
  return lines;
}

export async function misuses(reader: CardReader, card: Card): Promise<void> {
  // @ts-expect-error a prompt is a number
  await reader.voice("3");
  // @ts-expect-error the read's only option is the fingerprint
  await reader.read({ photo: false });
  // @ts-expect-error the photo may be null
  card.photo.length;
  // @ts-expect-error the codes are fixed
  ErrorCode.NoCard = 5;
  // @ts-expect-error an error's code is not to be changed
  new ReaderError(1, "x").code = 2;
  // @ts-expect-error no such event
  reader.events({ onCard: () => {} });
}
