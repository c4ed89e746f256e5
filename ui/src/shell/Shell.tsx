/** The window's page until the shell is built: a plain frame with the product name. */
export function Shell() {
  return (
    <main className="kavelu-shell" data-testid="shell">
      <h1>Kavelu</h1>
    </main>
  );
}
