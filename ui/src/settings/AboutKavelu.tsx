import type { ReactNode } from "react";
import { VERSION } from "../services/version";

export interface AboutKaveluProps {
  /** The update state and its action, where the window checks for updates. */
  update?: ReactNode;
}

/** The version line at the foot of the settings: the product, its version and, after a middle dot, the update state. */
export function AboutKavelu({ update }: AboutKaveluProps) {
  return (
    <p className="about-kavelu" aria-live="polite">
      <span dir="ltr">Kavelu {VERSION}</span>
      {update ? <> · {update}</> : null}
    </p>
  );
}
