/**
 * The offer the writing view makes after an assistant's answer was pasted,
 * held on the document session for the shell to show as a notice: tidy the
 * answer's formatting, mark it as the AI's (each null once done or not
 * offered), or dismiss the offer.
 */
export interface AiPasteOffer {
  tidy: (() => void) | null;
  mark: (() => void) | null;
  dismiss: () => void;
}
