import { useEffect, useId, useLayoutEffect, useRef, useState } from "react";
import { t } from "../../i18n/translate";
import { choosePath, onWindows, request } from "../../services/bridge";
import { errorMessage, messageText } from "../../services/errors";
import { fileName } from "../../services/paths";
import type { DocumentInfo } from "../../session/documentInfo";
import { languageRules } from "../../typography/languages";
import { exportDestination, languageFamily } from "../../services/conversion/exportName";
import {
  exportInput,
  exportLanguage,
  isWordFormat,
  type ConversionSession,
  type ExportChoices,
  type PageChoices,
} from "../../services/conversion/exportOptions";
import { useConversion } from "../../services/conversion/useConversion";
import { Dialog } from "../Dialog";
import { LeftToRight, PART } from "../LeftToRight";
import "./conversion.css";

/** A template the engine offers for Word formats. */
export interface ExportTemplate {
  id: string;
  name: string;
  standard: string;
  lang: string;
}

type Kind = "import" | "export";
type Format = ExportChoices["format"];

export interface ConversionDialogProps {
  /** The open document, only when it is Markdown: a plain-text document offers import alone. */
  session: ConversionSession | null;
  spacing: number;
  headingRules: boolean;
  invertedMarks?: boolean;
  /** Document language to the template id last chosen for it. */
  templates: Record<string, string>;
  onTemplates: (templates: Record<string, string>) => void;
  /** Document language to whether vertical writing was last chosen. */
  vertical: Record<string, boolean>;
  onVertical: (vertical: Record<string, boolean>) => void;
  close: () => void;
  /** Opens a tab for a new document. */
  add: (info: DocumentInfo) => void;
}

// Once per window, never in the settings: what one dialog chose, the next starts with.
let pageChoices: PageChoices = { pageNumbers: false, breakBeforeH1: false, bookmarks: true };

/** The PDF page choices the next dialog of this window starts with. */
export function currentPageChoices(): PageChoices {
  return pageChoices;
}

const FORMATS: { value: Format; label: () => string }[] = [
  { value: "pdf", label: () => "PDF" },
  { value: "docx", label: () => "Word (.docx)" },
  { value: "hwpx", label: () => "HWPX（한글）" },
  { value: "html", label: () => t("ui.offlineHtml") },
  // Offered here as on the other desktops: the engine draws the picture off screen.
  { value: "png", label: () => t("ui.imagePng") },
];

const IMPORT_EXTENSIONS = ["html", "htm", "docx", "pdf"];

/** The engine's templates for a Word format: the document's language family first, each part in the engine's order. */
export function orderTemplates(list: readonly ExportTemplate[], lang: string): ExportTemplate[] {
  const family = languageFamily(lang);
  const own = list.filter((template) => languageFamily(template.lang) === family);
  return [...own, ...list.filter((template) => !own.includes(template))];
}

/** One dialog for every import and export, with the job's stage, warnings and the import's Markdown preview. */
export function ConversionDialog(props: ConversionDialogProps) {
  const { session } = props;
  const conversion = useConversion();
  const { progress, busy } = conversion;
  const [kind, setKind] = useState<Kind>(session ? "export" : "import");
  const [path, setPath] = useState("");
  const [format, setFormat] = useState<Format>("pdf");
  const [letter, setLetter] = useState(false);
  const [margin, setMargin] = useState(20);
  const [themed, setThemed] = useState(false);
  const [markdown, setMarkdown] = useState("");
  const [localError, setLocalError] = useState("");
  const [heading, setHeading] = useState<string | null>(null);
  const [pages, setPages] = useState<PageChoices>(pageChoices);
  const [templateList, setTemplateList] = useState<ExportTemplate[]>([]);
  const suggested = useRef("");
  const pathField = useRef<HTMLInputElement>(null);
  // The choices the last job ran with: what it says once done belongs to them alone.
  const ran = useRef<{ kind: Kind; format: Format; path: string } | null>(null);
  const ids = useId();

  const exporting = kind === "export";
  const word = isWordFormat(format);
  const themedPage = format === "png" || (themed && !word);
  const lang = session ? exportLanguage(session) : "";
  const verticalOffered = exporting && (format === "pdf" || format === "html") && languageRules(lang)?.vertical === true;
  const vertical = verticalOffered && props.vertical[lang] === true;
  const storedTemplate = props.templates[lang];
  const template = storedTemplate !== undefined && templateList.some((entry) => entry.id === storedTemplate) ? storedTemplate : "default";
  const templatesOffered = exporting && word;
  const previewShown = progress !== null && progress.markdown !== null && progress.markdown !== undefined;

  // The first heading names the suggested file; the outline is asked for the text as it now stands.
  useEffect(() => {
    if (!session) return;
    let live = true;
    (async () => {
      await session.flush();
      const outline = await request<{ headings?: { text: string }[] }>({ type: "outline", id: session.info.id, revision: session.info.revision ?? 0 });
      if (live) setHeading(outline.headings?.[0]?.text ?? null);
    })().catch(() => undefined);
    return () => {
      live = false;
    };
  }, [session]);

  // A new suggestion replaces the field only while it still holds the last one: a path typed or chosen stays.
  useEffect(() => {
    const next =
      exporting && session
        ? exportDestination(
            { name: session.info.path ? session.info.name ?? fileName(session.info.path) : "", path: session.info.path, heading, untitled: t("ui.untitledFile") },
            format,
          )
        : "";
    const previous = suggested.current;
    suggested.current = next;
    setPath((current) => (current === previous ? next : current));
  }, [exporting, format, session, heading]);

  useEffect(() => {
    if (!templatesOffered) return;
    let live = true;
    request<ExportTemplate[]>({ type: "exportTemplates" }).then(
      (list) => live && setTemplateList(Array.isArray(list) ? list : []),
      () => live && setTemplateList([]),
    );
    return () => {
      live = false;
    };
  }, [templatesOffered]);

  const importedMarkdown = progress?.markdown ?? null;
  useEffect(() => {
    if (importedMarkdown !== null) setMarkdown(importedMarkdown);
  }, [importedMarkdown]);

  // A path the dialog put in (suggested or chosen) shows its end, the file's name and its
  // extension; one the writer types is left where the caret is.
  useLayoutEffect(() => {
    const field = pathField.current;
    if (field && document.activeElement !== field) field.scrollLeft = field.scrollWidth;
  }, [path]);

  const choosePage = (part: Partial<PageChoices>) => {
    pageChoices = { ...pageChoices, ...part };
    setPages(pageChoices);
  };

  const run = async (preview: boolean) => {
    setLocalError("");
    ran.current = { kind, format, path };
    try {
      if (!exporting) {
        await conversion.start({ kind: "import", path });
        return;
      }
      if (!session) return;
      const input = await exportInput(session, {
        format,
        path: preview ? null : path,
        letter,
        // The field's own bounds, also for a number typed past them.
        marginMm: Math.min(50, Math.max(5, margin)),
        pages,
        template,
        themedPage,
        vertical,
        spacing: props.spacing,
        headingRules: props.headingRules,
        invertedMarks: props.invertedMarks ?? true,
      });
      await conversion.start(input);
    } catch (failure) {
      setLocalError(errorMessage(failure));
    }
  };

  const chooseFile = async () => {
    try {
      const chosen = exporting
        ? await choosePath({ save: true, suggested: path, filters: [{ name: format.toUpperCase(), extensions: [format] }], title: t("ui.exportCurrent") })
        : await choosePath({ filters: [{ name: t("ui.importableFiles"), extensions: IMPORT_EXTENSIONS }], title: t("ui.importNew") });
      if (chosen) setPath(chosen);
    } catch (failure) {
      setLocalError(errorMessage(failure));
    }
  };

  const create = async (close: () => void) => {
    setLocalError("");
    try {
      const info = await conversion.accept(markdown);
      props.add(info);
      close();
    } catch (failure) {
      setLocalError(errorMessage(failure));
    }
  };

  const alert = localError || conversion.error || (progress?.error ? errorMessage(progress.error) : "");
  const stage = progress ? messageText({ key: progress.stage }) : "";
  // The path follows the stage with the interface language's own colon.
  // A finished job's words go once the writer changes what the next one would do.
  const finished = progress?.state === "done";
  const current = !finished || (ran.current !== null && ran.current.kind === kind && ran.current.format === format && ran.current.path === path);
  const written = current && finished && progress.path ? progress.path : null;
  const status = !current ? "" : written !== null ? t("ui.conversionWritten", { stage, path: PART }) : stage;
  const ordered = orderTemplates(templateList, lang);

  return (
    <Dialog label={t("ui.conversionTitle")} size="medium" className="conversion-dialog" onClose={props.close}>
      {(close) => (
        <>
          <div className="conversion-head">
            <h2 className="dialog-title">{t("ui.conversionTitle")}</h2>
            <button type="button" className="conversion-close" aria-label={t("ui.closeConversion")} onClick={close}>
              ×
            </button>
          </div>
          <div className="dialog-body conversion-body">
            <label className="conversion-row">
              <span>{t("ui.action")}</span>
              <select aria-label={t("ui.conversionAction")} value={kind} disabled={busy} onChange={(event) => setKind(event.target.value as Kind)}>
                <option value="import">{t("ui.importNew")}</option>
                <option value="export" disabled={!session}>
                  {t("ui.exportCurrent")}
                </option>
              </select>
            </label>
            {exporting && (
              <label className="conversion-row">
                <span>{t("ui.format")}</span>
                <select aria-label={t("ui.exportFormat")} value={format} disabled={busy} onChange={(event) => setFormat(event.target.value as Format)}>
                  {FORMATS.map((entry) => (
                    <option key={entry.value} value={entry.value}>
                      {entry.label()}
                    </option>
                  ))}
                </select>
              </label>
            )}
            {templatesOffered && (
              <label className="conversion-row">
                <span>{t("ui.exportTemplate")}</span>
                <select
                  value={template}
                  disabled={busy}
                  onChange={(event) => props.onTemplates({ ...props.templates, [lang]: event.target.value })}
                >
                  <option value="default">{t("ui.templateDefault")}</option>
                  {ordered.map((entry) => (
                    <option key={entry.id} value={entry.id} title={entry.standard}>
                      {entry.name}
                    </option>
                  ))}
                </select>
              </label>
            )}
            {exporting && format === "pdf" && (
              <>
                <div className="conversion-pair">
                  <label className="conversion-row">
                    <span>{t("ui.paper")}</span>
                    <select value={letter ? "letter" : "a4"} onChange={(event) => setLetter(event.target.value === "letter")}>
                      <option value="a4">A4</option>
                      <option value="letter">Letter</option>
                    </select>
                  </label>
                  <label className="conversion-row">
                    <span>{t("ui.marginMm")}</span>
                    <input
                      type="number"
                      aria-label={t("ui.margin")}
                      min={5}
                      max={50}
                      value={margin}
                      onChange={(event) => {
                        const value = Number(event.target.value);
                        if (Number.isFinite(value)) setMargin(value);
                      }}
                    />
                  </label>
                </div>
                <div className="conversion-checks">
                  <label>
                    <input type="checkbox" checked={pages.pageNumbers} disabled={busy} onChange={(event) => choosePage({ pageNumbers: event.target.checked })} />
                    {t("ui.pdfPageNumbers")}
                  </label>
                  <label>
                    <input type="checkbox" checked={pages.breakBeforeH1} disabled={busy} onChange={(event) => choosePage({ breakBeforeH1: event.target.checked })} />
                    {t("ui.pdfBreakH1")}
                  </label>
                  {!onWindows() && (
                    <label>
                      <input type="checkbox" checked={pages.bookmarks} disabled={busy} onChange={(event) => choosePage({ bookmarks: event.target.checked })} />
                      {t("ui.pdfBookmarks")}
                    </label>
                  )}
                </div>
              </>
            )}
            <label className="conversion-row" htmlFor={`${ids}-path`}>
              <span>{exporting ? t("ui.chooseExport") : t("ui.chooseImport")}</span>
            </label>
            <div className="conversion-path">
              <input
                ref={pathField}
                id={`${ids}-path`}
                dir="ltr"
                aria-label={t("ui.conversionPath")}
                placeholder={exporting ? t("ui.chooseExport") : t("ui.chooseImport")}
                value={path}
                disabled={busy}
                spellCheck={false}
                onChange={(event) => setPath(event.target.value)}
              />
              <button type="button" disabled={busy} onClick={() => void chooseFile()}>
                {t("ui.chooseFile")}
              </button>
            </div>
            {verticalOffered && (
              <label>
                <input
                  type="checkbox"
                  checked={vertical}
                  disabled={busy}
                  onChange={(event) => props.onVertical({ ...props.vertical, [lang]: event.target.checked })}
                />
                {t("ui.exportVertical")}
              </label>
            )}
            {exporting && (format === "pdf" || format === "html") && (
              <label>
                <input type="checkbox" checked={themed} disabled={busy} onChange={(event) => setThemed(event.target.checked)} />
                {t("ui.exportUseTheme")}
              </label>
            )}
            <p className="hint">{exporting ? t("ui.exportHint") : t("ui.importHint")}</p>
            {alert && (
              <p className="conversion-alert" role="alert">
                {alert}
              </p>
            )}
            {status && (
              <p className="conversion-status" role="status" data-state={progress?.state}>
                {written !== null ? <LeftToRight sentence={status} part={written} /> : status}
              </p>
            )}
            {progress && current && progress.warnings.length > 0 && (
              <ul className="conversion-warnings">
                {progress.warnings.map((warning, i) => (
                  <li key={i}>{messageText(warning)}</li>
                ))}
              </ul>
            )}
            {previewShown && (
              <label className="conversion-preview">
                <span>{t("ui.markdownPreview")}</span>
                <textarea
                  aria-label={t("ui.importPreview")}
                  spellCheck={false}
                  value={markdown}
                  disabled={busy}
                  onChange={(event) => setMarkdown(event.target.value)}
                />
              </label>
            )}
          </div>
          <div className="dialog-buttons">
            {busy ? (
              <button type="button" onClick={() => void conversion.cancel()}>
                {t("ui.cancelConversion")}
              </button>
            ) : (
              <>
                {exporting && format === "pdf" && (
                  <button type="button" disabled={!session} onClick={() => void run(true)}>
                    {t("ui.pagePreview")}
                  </button>
                )}
                <button
                  type="button"
                  className={previewShown ? undefined : "primary"}
                  disabled={path.trim() === "" || (exporting && !session)}
                  onClick={() => void run(false)}
                >
                  {exporting ? t("ui.exportFile") : t("ui.readPreview")}
                </button>
                {progress?.state === "done" && previewShown && (
                  <button type="button" className="primary" onClick={() => void create(close)}>
                    {t("ui.createMarkdown")}
                  </button>
                )}
              </>
            )}
          </div>
        </>
      )}
    </Dialog>
  );
}
