/**
 * The settings page: one dialog of six parts in a fixed order (writing,
 * appearance, language, version history, the ways out to the panels of their
 * own, and a folded "Advanced" part). There is no apply step: every control
 * hands a partial record to `onChange` the moment it changes, and the page
 * shows whatever record it is given, so a change made in another window shows
 * here as it arrives. What is changed less often waits in folds, whose state
 * the page's local storage keeps.
 */
import { useEffect, useRef, type ReactNode } from "react";
import { Dialog } from "../components/Dialog";
import { currentLanguage } from "../i18n/catalog";
import { documentLanguage } from "../i18n/document";
import { t } from "../i18n/translate";
import { platformName } from "../services/bridge";
import type { DefaultApp, DefaultAppKind } from "../services/defaultApp";
import type { Settings } from "../services/settings";
import { ThemeActions, ThemeSettings } from "../themes/ThemeSettings";
import type { UserTheme } from "../themes/userThemes";
import { AboutKavelu } from "./AboutKavelu";
import { ChoiceRow, type ChoiceOption } from "./ChoiceRow";
import { Disclosure } from "./Disclosure";
import { Fonts, TypePresets } from "./Fonts";
import { HistorySettings } from "./HistorySettings";
import { arrangeChecks, checkLanguageNames, languageName, undetermined, type LanguageCheck } from "./languageChecks";
import { FontLicenses, PatternLicenses } from "./Licences";
import { SpacingRow } from "./SpacingRow";
import { TelemetrySetting } from "./TelemetrySetting";
import "./settings.css";

type Patch = Partial<Settings>;

export interface AppearanceSettingsProps {
  settings: Settings;
  /** Whether a chosen font is still being applied. */
  loading: boolean;
  /** The writer's own themes. */
  themes: readonly UserTheme[];
  /** The system's answer about the default application, or none yet. */
  defaultApp: DefaultApp | null;
  /** The claim that waits for the system, if any. */
  defaultAppPending: DefaultAppKind | null;
  /** The document in front, if any. */
  session: { info: { language?: string | null } } | null;
  onChange(patch: Patch): void;
  onClose(): void;
  onReloadThemes(): void | Promise<void>;
  onError(error: unknown): void;
  onSetDefaultApp?(): void;
  onSetTextDefaultApp?(): void;
  /** Given only while a document is in front and shown in the writing view. */
  onQuickSettings?(): void;
  onShortcuts?(): void;
  /** Given only where the AI features are offered. */
  onAiSettings?(): void;
  onReset?(): void;
  /** Whether the AI features are offered (the selection toolbar's "auto" says what it means). */
  aiOffered?: boolean;
  /** The update state of the version line, where the window checks for updates. */
  update?: ReactNode;
  /** A part to bring into view as the page opens (the "Appearance" command opens the page there). */
  part?: "appearance";
  /** The interface language row. */
  children?: ReactNode;
}

/** The line lengths offered; a stored length that is none of them shows as no limit. */
export const MEASURES = [0, 60, 66, 72, 80] as const;

/** The line length shown for a stored value. */
export function shownMeasure(value: number): number {
  return (MEASURES as readonly number[]).includes(value) ? value : 0;
}

function Check({ label, checked, onChange, hint }: { label: string; checked: boolean; onChange: (on: boolean) => void; hint?: ReactNode }) {
  return (
    <label className="settings-check">
      <input type="checkbox" checked={checked} onChange={(event) => onChange(event.target.checked)} />
      <span>{label}</span>
      {hint}
    </label>
  );
}

function Group({ title, className, children }: { title: string; className: string; children: ReactNode }) {
  return (
    <section className={`settings-group ${className}`} aria-label={title}>
      <h3 className="settings-group-title">{title}</h3>
      {children}
    </section>
  );
}

function WritingGroup({ settings, onChange }: { settings: Settings; onChange: (patch: Patch) => void }) {
  const unit: ChoiceOption<Settings["focusUnit"]>[] = [
    { id: "paragraph", label: t("ui.focusUnitParagraph") },
    { id: "sentence", label: t("ui.focusUnitSentence") },
  ];
  return (
    <Group title={t("ui.writingOptions")} className="settings-writing">
      <div className="settings-pairs">
        <Check label={t("ui.immersiveMode")} checked={settings.immersive} onChange={(immersive) => onChange({ immersive })} />
        <Check label={t("ui.typewriter")} checked={settings.typewriter} onChange={(typewriter) => onChange({ typewriter })} />
        <Check label={t("ui.focusMode")} checked={settings.focusParagraph} onChange={(focusParagraph) => onChange({ focusParagraph })} />
        {/* The place stays while focus mode is off, so turning it on moves nothing. */}
        <div className="settings-focus-unit" data-hidden={settings.focusParagraph ? undefined : ""} aria-hidden={settings.focusParagraph ? undefined : true}>
          {settings.focusParagraph && (
            <ChoiceRow label={t("ui.focusUnit")} value={settings.focusUnit} options={unit} onChange={(focusUnit) => onChange({ focusUnit })} />
          )}
        </div>
        <Check
          label={t("ui.headingRules")}
          checked={settings.headingRules}
          onChange={(headingRules) => onChange({ headingRules, headingRulesChosen: true })}
        />
        <Check label={t("ui.tableAutoWidth")} checked={settings.tableAutoWidth} onChange={(tableAutoWidth) => onChange({ tableAutoWidth })} />
      </div>
    </Group>
  );
}

interface AppearanceGroupProps {
  settings: Settings;
  loading: boolean;
  themes: readonly UserTheme[];
  aiOffered: boolean;
  onChange: (patch: Patch) => void;
  onReloadThemes: () => void | Promise<void>;
  onError: (error: unknown) => void;
  onQuickSettings?: () => void;
}

function AppearanceGroup({ settings, loading, themes, aiOffered, onChange, onReloadThemes, onError, onQuickSettings }: AppearanceGroupProps) {
  const measures = MEASURES.map((chars) => ({ id: chars, label: chars === 0 ? t("ui.measureOff") : t("ui.measureChars", { chars }) }));
  const toolbar: ChoiceOption<Settings["selectionToolbar"]>[] = [
    { id: "auto", label: t(aiOffered ? "ui.selectionToolbarAuto" : "ui.selectionToolbarAutoImmersive") },
    { id: "always", label: t("ui.selectionToolbarAlways") },
    { id: "never", label: t("ui.selectionToolbarNever") },
  ];
  return (
    <Group title={t("ui.settingsAppearance")} className="settings-appearance">
      <ThemeSettings settings={settings} themes={themes} onChange={onChange} />
      <Fonts settings={settings} onChange={onChange} loading={loading} />
      <SpacingRow value={settings.spacing} onChange={onChange} />
      <div className="settings-measure">
        <ChoiceRow label={t("ui.measure")} value={shownMeasure(settings.measure)} options={measures} onChange={(measure) => onChange({ measure })} />
        <Check label={t("ui.navigationStrip")} checked={settings.navigationStrip} onChange={(navigationStrip) => onChange({ navigationStrip })} />
      </div>
      <Disclosure name="display" label={t("ui.moreDisplayOptions")}>
        <TypePresets settings={settings} onChange={onChange} />
        <ChoiceRow
          label={t("ui.selectionToolbar")}
          value={settings.selectionToolbar}
          options={toolbar}
          onChange={(selectionToolbar) => onChange({ selectionToolbar })}
        />
        <Check label={t("ui.sourceWrap")} checked={settings.sourceWrap} onChange={(sourceWrap) => onChange({ sourceWrap })} />
        <Check label={t("ui.splitFollow")} checked={settings.splitFollow} onChange={(splitFollow) => onChange({ splitFollow })} />
        <div className="settings-actions">
          {onQuickSettings && (
            <button type="button" onClick={onQuickSettings}>
              {t("ui.showQuickSettings")}
            </button>
          )}
          <ThemeActions settings={settings} onReload={onReloadThemes} onError={onError} />
        </div>
      </Disclosure>
    </Group>
  );
}

const CHECK_LABELS: Record<LanguageCheck, string> = {
  hyphenate: "ui.hyphenate",
  thaiSegmentation: "ui.thaiSegmentation",
  invertedMarks: "ui.invertedMarks",
  markdownKeysPassThrough: "ui.markdownKeysPassThrough",
};

/** The title of the language part for the language at hand. */
export function languageTitle(language: string, interfaceLanguage: string): string {
  if (undetermined(language)) return t("ui.settingsLanguage");
  return t("ui.settingsLanguageOf", { language: languageName(language, interfaceLanguage) });
}

function LanguageGroup({ settings, session, onChange, children }: { settings: Settings; session: AppearanceSettingsProps["session"]; onChange: (patch: Patch) => void; children?: ReactNode }) {
  const ui = currentLanguage();
  const language = session ? documentLanguage(session.info) : ui;
  const { relevant, other } = arrangeChecks(language, ui);
  const check = (key: LanguageCheck, tagged: boolean) => (
    <Check
      key={key}
      label={t(CHECK_LABELS[key])}
      checked={settings[key]}
      onChange={(on) => onChange({ [key]: on })}
      hint={tagged ? <span className="settings-languages"> · {checkLanguageNames(key)}</span> : undefined}
    />
  );
  return (
    <Group title={languageTitle(language, ui)} className="settings-language">
      {children}
      {relevant.map((key) => check(key, false))}
      {other.length > 0 && (
        <Disclosure name="languages" label={t("ui.otherLanguageSettings")}>
          {other.map((key) => check(key, true))}
        </Disclosure>
      )}
    </Group>
  );
}

function EntryRows({ onShortcuts, onAiSettings }: { onShortcuts?: () => void; onAiSettings?: () => void }) {
  if (!onShortcuts && !onAiSettings) return null;
  return (
    <nav className="settings-group settings-entries" aria-label={t("ui.settings")}>
      {onShortcuts && (
        <button type="button" className="settings-entry" onClick={onShortcuts}>
          <span>{t("ui.shortcuts")}</span>
          <span aria-hidden="true">›</span>
        </button>
      )}
      {onAiSettings && (
        <button type="button" className="settings-entry" onClick={onAiSettings}>
          <span>{t("ui.aiSettings")}</span>
          <span aria-hidden="true">›</span>
        </button>
      )}
    </nav>
  );
}

interface DefaultAppRowsProps {
  settings: Settings;
  status: DefaultApp;
  pending: DefaultAppKind | null;
  onChange: (patch: Patch) => void;
  onSetDefaultApp?: () => void;
  onSetTextDefaultApp?: () => void;
}

/** The default-application controls, shown only where the system can both tell and change it. */
function DefaultAppRows({ settings, status, pending, onChange, onSetDefaultApp, onSetTextDefaultApp }: DefaultAppRowsProps) {
  const windows = platformName() === "windows";
  return (
    <div className="settings-default-app">
      <Check label={t("ui.defaultAppCheck")} checked={settings.promptDefaultApp} onChange={(promptDefaultApp) => onChange({ promptDefaultApp })} />
      <div className="settings-actions">
        <button
          type="button"
          className="default-app-markdown"
          disabled={!onSetDefaultApp || status.isDefault || pending !== null}
          aria-busy={pending === "markdown" ? true : undefined}
          onClick={onSetDefaultApp}
        >
          {t(windows ? "ui.defaultAppOpenSettings" : "ui.defaultAppSetNow")}
        </button>
        {onSetTextDefaultApp && (
          <button
            type="button"
            className="default-app-text"
            title={windows ? t("ui.defaultAppTextWindows") : undefined}
            disabled={status.textDefault || pending !== null}
            aria-busy={pending === "text" ? true : undefined}
            onClick={onSetTextDefaultApp}
          >
            {t("ui.defaultAppText")}
          </button>
        )}
      </div>
    </div>
  );
}

export function AppearanceSettings(props: AppearanceSettingsProps) {
  const { settings, onChange, onError, aiOffered = false } = props;
  const body = useRef<HTMLDivElement>(null);
  const part = props.part;
  useEffect(() => {
    if (part) body.current?.querySelector(`.settings-${part}`)?.scrollIntoView?.({ block: "start" });
  }, [part]);
  return (
    <Dialog label={t("ui.settings")} size="large" className="settings-page" onClose={props.onClose}>
      {(close) => {
        // A way out closes the page first, then opens what it leads to.
        const leave = (next?: () => void) => (next ? () => (close(), next()) : undefined);
        return (
          <>
            <div className="settings-head">
              <div>
                <p className="dialog-caption">{t("ui.settingsCaption")}</p>
                <h2 className="dialog-title">{t("ui.settings")}</h2>
              </div>
              <button type="button" className="settings-close" aria-label={t("ui.closeSettings")} title={t("ui.closeSettings")} onClick={close}>
                ×
              </button>
            </div>
            <div className="dialog-body settings-body" ref={body}>
              <WritingGroup settings={settings} onChange={onChange} />
              <AppearanceGroup
                settings={settings}
                loading={props.loading}
                themes={props.themes}
                aiOffered={aiOffered}
                onChange={onChange}
                onReloadThemes={props.onReloadThemes}
                onError={onError}
                onQuickSettings={leave(props.onQuickSettings)}
              />
              <LanguageGroup settings={settings} session={props.session} onChange={onChange}>
                {props.children}
              </LanguageGroup>
              <Group title={t("ui.historyTitle")} className="settings-history">
                <HistorySettings settings={settings} onChange={onChange} onError={onError} />
              </Group>
              <EntryRows onShortcuts={leave(props.onShortcuts)} onAiSettings={leave(props.onAiSettings)} />
              <Disclosure name="advanced" label={t("ui.settingsAdvanced")} className="settings-group settings-advanced">
                <Check label={t("ui.restoreSession")} checked={settings.restoreSession} onChange={(restoreSession) => onChange({ restoreSession })} />
                {props.defaultApp?.supported && (
                  <DefaultAppRows
                    settings={settings}
                    status={props.defaultApp}
                    pending={props.defaultAppPending}
                    onChange={onChange}
                    onSetDefaultApp={props.onSetDefaultApp}
                    onSetTextDefaultApp={props.onSetTextDefaultApp}
                  />
                )}
                <Check label={t("ui.showTextFiles")} checked={settings.showTextFiles} onChange={(showTextFiles) => onChange({ showTextFiles })} />
                <TelemetrySetting settings={settings} onChange={onChange} onError={onError} />
                <FontLicenses />
                <PatternLicenses />
                {props.onReset && (
                  <button type="button" className="settings-reset" onClick={leave(props.onReset)}>
                    {t("ui.settingsReset")}
                  </button>
                )}
              </Disclosure>
            </div>
            <div className="dialog-buttons settings-foot">
              <AboutKavelu update={props.update} />
              <button type="button" className="primary" onClick={close}>
                {t("ui.done")}
              </button>
            </div>
          </>
        );
      }}
    </Dialog>
  );
}
