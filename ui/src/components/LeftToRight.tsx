import { Fragment } from "react";

/** What stands for the part while the sentence is worded; no message holds it. */
export const PART = "\u0000";

/**
 * A sentence worded with `PART` in the place of `part`, drawn with `part` left to right as a
 * whole whatever letters it holds and whatever the sentence's direction: a path, an address,
 * a key's name. An Arabic file name in a path would otherwise take its folder's slashes with
 * it and read backwards. The sentence's text is the same as if `part` had been worded in.
 */
export function LeftToRight({ sentence, part }: { sentence: string; part: string }) {
  const pieces = sentence.split(PART);
  return (
    <>
      {pieces.map((piece, i) => (
        <Fragment key={i}>
          {i > 0 && <bdi dir="ltr">{part}</bdi>}
          {piece}
        </Fragment>
      ))}
    </>
  );
}
