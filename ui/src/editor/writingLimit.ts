/** Above this many bytes the writing view is never mounted. */
export const WRITING_LIMIT = 1024 * 1024;
