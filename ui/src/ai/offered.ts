/**
 * The build's switch for the assistant: on in every regular build. A build
 * made with VITE_AI_OFFERED=off offers no AI dialog and never fetches its code;
 * the AI settings are still read, since documents carry authorship marks.
 */
export const AI_OFFERED: boolean = import.meta.env.VITE_AI_OFFERED !== "off";
