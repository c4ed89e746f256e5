import { useEffect, useRef } from "react";
import { keyboardHolder } from "../components/dismiss";
import { BrandMark } from "../components/icons";
import { t } from "../i18n/translate";

export interface WelcomeProps {
  onNew: () => void;
  onOpen: () => void;
  onSample?: () => void;
}

/** Shown in the document's place while no document is open; it takes the keyboard that nothing else holds. */
export function Welcome({ onNew, onOpen, onSample }: WelcomeProps) {
  const start = useRef<HTMLButtonElement>(null);
  useEffect(() => {
    if (!keyboardHolder()) start.current?.focus();
  }, []);
  return (
    <main className="welcome">
      <BrandMark size={52} />
      <h1 className="welcome-title">
        {t("ui.welcomeTitle")} <em>{t("ui.welcomeEmphasis")}</em>
      </h1>
      <p className="welcome-description">{t("ui.welcomeDescription")}</p>
      <div className="welcome-actions">
        <button ref={start} type="button" className="primary" onClick={onNew}>
          {t("ui.startDocument")}
        </button>
        <button type="button" onClick={onOpen}>
          {t("ui.openExisting")}
        </button>
      </div>
      {onSample && (
        <button type="button" className="link-button" onClick={onSample}>
          {t("ui.openSample")}
        </button>
      )}
    </main>
  );
}
