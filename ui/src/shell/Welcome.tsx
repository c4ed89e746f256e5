import { BrandMark } from "../components/icons";
import { t } from "../i18n/translate";

export interface WelcomeProps {
  onNew: () => void;
  onOpen: () => void;
  onSample?: () => void;
}

/** Shown in the document's place while no document is open. */
export function Welcome({ onNew, onOpen, onSample }: WelcomeProps) {
  return (
    <div className="welcome">
      <BrandMark size={52} />
      <h1 className="welcome-title">
        {t("ui.welcomeTitle")} <em>{t("ui.welcomeEmphasis")}</em>
      </h1>
      <p className="welcome-description">{t("ui.welcomeDescription")}</p>
      <div className="welcome-actions">
        <button type="button" className="primary" onClick={onNew}>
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
    </div>
  );
}
