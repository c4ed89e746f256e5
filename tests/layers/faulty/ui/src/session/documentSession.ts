export async function mount() {
  // The session must not reach for a view, not even lazily.
  return import("../editor/sourceView");
}
