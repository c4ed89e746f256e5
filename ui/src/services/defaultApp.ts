/**
 * The engine's answer about the default application for Markdown and plain-text
 * files, and the claims that make the program the default. On this desktop a claim
 * is GIO's and answered at once: the reply already says whether it took.
 */
import { request } from "./bridge";

/** The reply of the three default-application requests. */
export interface DefaultApp {
  /** The system can both tell and change the default application. */
  supported: boolean;
  /** The program opens ".md" files. */
  isDefault: boolean;
  /** The program opens ".txt" files. */
  textDefault: boolean;
  /** The system turned the last claim down. */
  refused: boolean;
}

/** What a claim is for. */
export type DefaultAppKind = "markdown" | "text";

export const defaultAppStatus = () => request<DefaultApp>({ type: "defaultApp" });

/** Claims the program as the default for the kind; answers the status afterwards. */
export const claimDefaultApp = (kind: DefaultAppKind) => request<DefaultApp>({ type: kind === "text" ? "setTextDefaultApp" : "setDefaultApp" });
