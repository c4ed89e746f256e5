/** Above this many bytes the writing view is never mounted. */
export const WRITING_LIMIT = 1024 * 1024;
/** Past this many UTF-16 code units, a document's first screens are shown before the whole of it is read (on the reading workers). */
export const HEAD_FIRST = 64 * 1024;
