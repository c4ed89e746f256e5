/** The two kinds of result of an action of the writer's own. */
import { useId } from "react";
import type { AiOutput } from "../../ai/actions";
import { t } from "../../i18n/translate";
import { radioChoice } from "./popover";

export function OutputField({ value, onChange }: { value: AiOutput; onChange: (output: AiOutput) => void }) {
  const name = useId();
  return (
    <div className="ai-choices" role="radiogroup" aria-label={t("ui.aiOutput")}>
      {(["replace", "show"] as const).map((output) => (
        <label key={output} className="ai-choice">
          <input type="radio" name={name} value={output} {...radioChoice(value === output, () => onChange(output))} />
          <span>{t(output === "replace" ? "ui.aiOutputReplace" : "ui.aiOutputShow")}</span>
        </label>
      ))}
    </div>
  );
}
