/**
 * The print command: the document's light PDF page, handed straight to the
 * system's print panel by the engine. Resolves once the panel has been answered
 * either way; rejects with the engine's error when the page could not be made.
 * The job is always let go afterwards.
 */
import { request } from "../bridge";
import { exportLanguage, renderedFields, type ConversionProgress, type ConversionSession } from "./exportOptions";
import { POLL_MS, type Send, type Wait } from "./useConversion";

const sleep: Wait = (ms) => new Promise((done) => setTimeout(done, ms));

export async function printDocument(
  session: ConversionSession,
  spacing: number,
  headingRules: boolean,
  invertedMarks = true,
  send: Send = request,
  wait: Wait = sleep,
): Promise<void> {
  await session.flush();
  const lang = exportLanguage(session);
  // Always the light page: no palette, no template, no page choices, no vertical lines.
  const rendered = await renderedFields(session.text(), lang, { word: false, themed: false });
  const id = (await send({
    type: "convert",
    input: {
      kind: "export",
      id: session.info.id,
      revision: session.info.revision ?? 0,
      path: null,
      format: "print",
      letter: false,
      margin_mm: 20,
      ...rendered,
      spacing,
      headingRules,
      invertedMarks,
    },
  })) as string;
  try {
    for (;;) {
      const progress = (await send({ type: "conversion", id })) as ConversionProgress;
      if (progress.state === "error") throw progress.error;
      if (progress.state !== "running") return;
      await wait(POLL_MS);
    }
  } finally {
    send({ type: "releaseConversion", id }).catch(() => undefined);
  }
}
