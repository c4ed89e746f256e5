import { formatAccelerator } from "../commands/accelerator";
import { Corners } from "../components/icons";
import { t } from "../i18n/translate";
import { onMac } from "../services/bridge";

export interface ImmersiveToggleProps {
  /** Immersive mode as in effect (not the bare setting). */
  immersive: boolean;
  revealed: boolean;
  onToggle: () => void;
}

/** The one button, in the same corner in both modes, that leaves or enters immersive mode. */
export function ImmersiveToggle({ immersive, revealed, onToggle }: ImmersiveToggleProps) {
  const name = `${t("ui.immersiveMode")} ${formatAccelerator("mod+.", onMac())}`;
  return (
    <button
      type="button"
      className="immersive-toggle"
      aria-label={name}
      title={name}
      aria-pressed={immersive}
      data-revealed={revealed ? "" : undefined}
      onClick={onToggle}
    >
      <Corners inward={immersive} />
    </button>
  );
}
