/** Where a key or connection test stands, and its answer beside the test button. */
import { t } from "../../i18n/translate";
import { errorMessage } from "../../services/errors";

export type TestState = null | "running" | "passed" | { error: unknown; passed?: never } | { passed: string; error?: never };

/** Nothing while no test ran or one runs; "✓ Connected" (or the given text) as a status; a failure as an alert. */
export function TestResult({ state, describe = errorMessage }: { state: TestState; describe?: (failure: unknown) => string }) {
  if (state === null || state === "running") return null;
  if (state === "passed") return <span className="ai-test-passed" role="status">{t("ui.aiTestPassed")}</span>;
  if (typeof state.passed === "string") return <span className="ai-test-passed" role="status">{state.passed}</span>;
  return (
    <span className="ai-test-failed" role="alert">
      {describe(state.error)}
    </span>
  );
}
