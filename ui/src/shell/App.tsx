/** The application root of an editor window. */
export function App() {
  return (
    <main className="kavelu-shell" data-testid="shell">
      <h1>Kavelu</h1>
    </main>
  );
}
