export interface Host {
  notify(error: unknown): void;
}
