import { useEffect, useId, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { formatAccelerator } from "../commands/accelerator";
import { Dialog } from "../components/Dialog";
import { documentLanguage } from "../i18n/document";
import { t } from "../i18n/translate";
import { onMac, writeClipboardText } from "../services/bridge";
import { errorMessage } from "../services/errors";
import {
  BREAKS, checkSentence, chooseFolder, copyLongImage, copyPublish, fileStem, GENERATORS, LatestQuestion, LONG_IMAGE_DEFAULTS,
  lossSentence, previewPublish, publishPresets, publishSource, RATIOS, renderLongImage, saveLongImage, SCALES, SETTLE_MS, sitePath,
  slugify, STRATEGIES, themeName, today, WIDTHS, writeSite,
  type ImageStrategy, type LongImageOptions, type LongImagePage, type PublishLook, type PublishLoss, type PublishOptions,
  type PublishPreset, type PublishSession, type PublishSource, type Published, type SiteGenerator,
} from "./publish";
import { showStrip } from "./strip";
import "./publish.css";

export interface PublishDialogProps extends PublishLook {
  session: PublishSession;
  onClose: () => void;
}

/** How long the summary button says it copied. */
const DIGEST_COPIED_MS = 1500;
const WATERMARK_LIMIT = 40;
/** The preview column's width while no destination is chosen. */
const DEFAULT_COLUMN = 816;
const COLUMN_PADDING = 32;

const isGenerator = (value: unknown): value is SiteGenerator => GENERATORS.some((g) => g.id === value);

/** What the dialog opens on: the remembered destination and its remembered choices, else the first ready one. */
export function firstChoice(presets: readonly PublishPreset[], last: { preset: string; theme?: string | null; imageStrategy: string } | null) {
  const ready = presets.filter((p) => p.ready);
  const remembered = last ? ready.find((p) => p.id === last.preset) : undefined;
  const chosen = remembered ?? ready[0];
  const generator = last?.preset === "static-site" && isGenerator(last.theme) ? last.theme : undefined;
  const strategy = remembered && remembered.imageAllowed.includes(last!.imageStrategy as ImageStrategy) ? (last!.imageStrategy as ImageStrategy) : undefined;
  const look = remembered && last?.theme && remembered.themes.includes(last.theme) ? last.theme : undefined;
  return { chosen: chosen?.id ?? null, strategy, look, generator };
}

/** The "Copy for…" dialog: destinations, the paste's preview at its column's width, what it loses and what to check. */
export function PublishDialog({ session, spacing, headingRules, invertedMarks, onClose }: PublishDialogProps) {
  const [presets, setPresets] = useState<PublishPreset[]>([]);
  const [chosen, setChosen] = useState<string | null>(null);
  const [strategy, setStrategy] = useState<ImageStrategy | undefined>();
  const [look, setLook] = useState<string | undefined>();
  const [source, setSource] = useState<PublishSource | null>(null);
  const [built, setBuilt] = useState<Published | null>(null);
  const [pages, setPages] = useState<{ pages: LongImagePage[]; losses: PublishLoss[] } | null>(null);
  const [busy, setBusy] = useState(true);
  const [copying, setCopying] = useState(false);
  const [error, setError] = useState("");
  const [digestCopied, setDigestCopied] = useState(false);
  const [long, setLong] = useState<LongImageOptions>(LONG_IMAGE_DEFAULTS);
  const [generator, setGenerator] = useState<SiteGenerator>("hugo");
  const [folders, setFolders] = useState<Record<string, string>>({});
  const [typedSlug, setTypedSlug] = useState<string | undefined>();
  const [date, setDate] = useState(today);
  const [draft, setDraft] = useState(false);
  const [exists, setExists] = useState<string[] | null>(null);
  const questions = useRef(new LatestQuestion()).current;
  const live = useRef(true);
  const destinations = useRef<HTMLDivElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const firstFocus = useRef(false);
  const ids = useId();

  const preset = presets.find((p) => p.id === chosen) ?? null;
  const output = preset?.output ?? null;
  const name = preset ? t(preset.nameKey) : "";
  // The strip words the destination's name again if the interface's language changes while it shows.
  const nameWords = preset ? { key: preset.nameKey } : "";

  // Opening: the destinations and the source, once; answers after closing are dropped.
  useEffect(() => {
    live.current = true;
    const id = session.info.id;
    Promise.all([publishPresets(id), publishSource(session, { spacing, headingRules, invertedMarks })]).then(
      ([listed, gathered]) => {
        if (!live.current) return;
        const list = Array.isArray(listed.presets) ? listed.presets : [];
        const first = firstChoice(list, listed.last ?? null);
        setPresets(list);
        setFolders(listed.folders ?? {});
        if (first.generator) setGenerator(first.generator);
        setStrategy(first.strategy);
        setLook(first.look);
        setChosen(first.chosen);
        setSource(gathered);
        if (!first.chosen) setBusy(false);
      },
      (failure) => {
        if (!live.current) return;
        setError(errorMessage(failure));
        setBusy(false);
      },
    );
    return () => {
      live.current = false;
      questions.cancel();
    };
    // The dialog is keyed by its document: one gathering per opening.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const options: PublishOptions | null = useMemo(() => {
    if (!preset || !source) return null;
    return {
      ...source,
      id: session.info.id,
      revision: session.info.revision ?? 0,
      preset: preset.id,
      ...(strategy ? { imageStrategy: strategy } : {}),
      ...(look ? { theme: look } : {}),
    };
  }, [preset, source, strategy, look, session]);

  // Asking again on every change; only the latest question's answer lands.
  const longKey = output === "image" ? JSON.stringify(long) : "";
  useEffect(() => {
    if (!options) return;
    setBusy(true);
    setError("");
    const failed = (failure: unknown) => {
      setError(errorMessage(failure));
      setBusy(false);
    };
    if (output === "image") {
      questions.ask(
        () => renderLongImage(options, long),
        (answer) => {
          setPages({ pages: Array.isArray(answer.pages) ? answer.pages : [], losses: Array.isArray(answer.losses) ? answer.losses : [] });
          setBusy(false);
        },
        failed,
        SETTLE_MS,
      );
    } else {
      questions.ask(
        () => previewPublish(options),
        (answer) => {
          setBuilt(answer);
          setBusy(false);
        },
        failed,
      );
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [options, longKey, output]);

  // The chosen destination takes the focus once the first choice is made, unless the writer is elsewhere.
  useEffect(() => {
    if (!chosen || firstFocus.current) return;
    firstFocus.current = true;
    const active = document.activeElement;
    if (!active || active === document.body || active.classList.contains("publish-close")) {
      destinations.current?.querySelector<HTMLElement>(`[data-preset="${CSS.escape(chosen)}"]`)?.focus();
    }
  }, [chosen]);

  useEffect(() => {
    if (!digestCopied) return;
    const timer = setTimeout(() => setDigestCopied(false), DIGEST_COPIED_MS);
    return () => clearTimeout(timer);
  }, [digestCopied]);

  useEffect(() => {
    if (exists) cancelRef.current?.focus();
  }, [exists]);

  const ordered = [...presets.filter((p) => p.ready), ...presets.filter((p) => !p.ready)];
  const choose = (id: string) => {
    if (id === chosen) return;
    setChosen(id);
    setStrategy(undefined);
    setLook(undefined);
    setBuilt(null);
    setPages(null);
  };
  const onDestinationKey = (event: KeyboardEvent) => {
    const forward = event.key === "ArrowDown" || event.key === "ArrowRight";
    const back = event.key === "ArrowUp" || event.key === "ArrowLeft";
    if (!forward && !back) return;
    event.preventDefault();
    const ready = ordered.filter((p) => p.ready);
    if (!ready.length) return;
    const at = ready.findIndex((p) => p.id === chosen);
    const next = ready[(at + (forward ? 1 : -1) + ready.length) % ready.length]!;
    choose(next.id);
    destinations.current?.querySelector<HTMLElement>(`[data-preset="${CSS.escape(next.id)}"]`)?.focus();
  };

  const builtHere = built && preset && built.preset === preset.id ? built : null;
  const shownStrategy: ImageStrategy | undefined = strategy ?? builtHere?.strategy ?? preset?.imageDefault;
  const shownLook = look ?? preset?.themes[0];
  const checks = builtHere?.preflight ?? [];
  const digest = checks.find((c) => c.kind === "digest" && c.text);
  const losses = output === "image" ? (pages?.losses ?? []) : (builtHere?.losses ?? []);
  const pageList = pages?.pages ?? [];
  const slug = typedSlug ?? slugify(builtHere?.title || fileStem(session.info.path));
  const folder = folders[generator] ?? "";
  const drawn = output === "image" ? pageList.length > 0 : !!builtHere;

  const siteChanged = () => setExists(null);
  const mainLabel = output === "files" ? t("ui.publishWrite") : output === "image" && pageList.length > 1 ? t("ui.publishSave") : t("ui.publishCopy");
  const mainDisabled = !drawn || busy || copying || (output === "files" && (!folder || !slug.trim() || exists !== null));

  const guarded = async (work: () => Promise<void>) => {
    if (copying) return;
    setCopying(true);
    setError("");
    try {
      await work();
    } catch (failure) {
      if (live.current) setError(errorMessage(failure));
    } finally {
      if (live.current) setCopying(false);
    }
  };

  const saveImages = (close: () => void) =>
    guarded(async () => {
      if (!options) return;
      const target = await chooseFolder(t("ui.publishSave"));
      if (!target) return;
      const saved = await saveLongImage(options, long, target);
      const paths = Array.isArray(saved.paths) ? saved.paths : [];
      showStrip({ name: nameWords, id: session.info.id, images: [], ...(paths.length ? { saved: { count: paths.length, path: paths[0]! } } : {}) });
      close();
    });

  const writePost = (close: () => void, replace: boolean) =>
    guarded(async () => {
      if (!options || !folder) return;
      const written = await writeSite(options, { generator, folder, slug: slug.trim(), date: date || today(), draft, replace });
      if ("exists" in written) {
        if (live.current) setExists(Array.isArray(written.exists) ? written.exists : []);
        return;
      }
      showStrip({
        name: nameWords,
        id: session.info.id,
        images: [],
        saved: { count: 1, path: written.path },
        message: { key: "ui.publishWritten", values: { name: GENERATORS.find((g) => g.id === generator)!.name, path: written.shown } },
      });
      close();
    });

  const primary = (close: () => void) => {
    if (mainDisabled || !options) return;
    if (output === "files") return void writePost(close, false);
    if (output === "image") {
      if (pageList.length !== 1) return void saveImages(close);
      return void guarded(async () => {
        await copyLongImage(pageList[0]!);
        showStrip({ name: nameWords, id: session.info.id, images: [] });
        close();
      });
    }
    void guarded(async () => {
      const copied = await copyPublish(options);
      showStrip({ name: nameWords, id: session.info.id, images: Array.isArray(copied.images) ? copied.images : [] });
      close();
    });
  };

  const chooseSiteFolder = async () => {
    try {
      const picked = await chooseFolder();
      if (picked && live.current) {
        setFolders((all) => ({ ...all, [generator]: picked }));
        siteChanged();
      }
    } catch (failure) {
      if (live.current) setError(errorMessage(failure));
    }
  };

  const segment = <T extends string | number>(label: string, values: readonly { id: T; text: string }[], value: T | undefined, set: (v: T) => void, disabled = false) => (
    <div className="publish-field">
      <span className="publish-label">{label}</span>
      <div className="publish-segments" role="group" aria-label={label}>
        {values.map((entry) => (
          <button key={String(entry.id)} type="button" aria-pressed={entry.id === value} disabled={disabled} onClick={() => set(entry.id)}>
            {entry.text}
          </button>
        ))}
      </div>
    </div>
  );

  const columnWidth = (preset?.width ?? DEFAULT_COLUMN) + COLUMN_PADDING;
  const accelerator = formatAccelerator("mod+enter", onMac());

  return (
    <Dialog label={t("ui.publishTitle")} size="large" className="publish-dialog" onClose={onClose}>
      {(close) => (
        <div
          className="publish-frame"
          onKeyDown={(event) => {
            if (event.key === "Enter" && (event.ctrlKey || event.metaKey) && !exists) {
              event.preventDefault();
              primary(close);
            }
          }}
        >
          <div className="publish-head">
            <h2 className="dialog-title">{t("ui.publishTitle")}</h2>
            <button type="button" className="publish-close" aria-label={t("ui.publishClose")} onClick={close}>
              ×
            </button>
          </div>
          <div className="dialog-body publish-body">
            <div ref={destinations} className="publish-destinations" role="radiogroup" aria-label={t("ui.publishDestinations")} onKeyDown={onDestinationKey}>
              {ordered.map((entry) => (
                <button
                  key={entry.id}
                  type="button"
                  role="radio"
                  data-preset={entry.id}
                  aria-checked={entry.id === chosen}
                  tabIndex={entry.id === chosen || (!chosen && entry === ordered[0]) ? 0 : -1}
                  disabled={!entry.ready}
                  title={entry.ready ? undefined : t("ui.publishComingSoon")}
                  onClick={() => choose(entry.id)}
                >
                  <span>{t(entry.nameKey)}</span>
                  {!entry.ready && <small>{t("ui.publishComingSoon")}</small>}
                </button>
              ))}
            </div>
            <section className="publish-preview" aria-label={t("ui.publishPreview")} data-busy={busy ? "" : undefined}>
              {output === "image" ? (
                <>
                  {busy && <progress className="publish-progress" aria-label={t("ui.publishPreparing")} />}
                  {!busy && pageList.length > 0 && <p className="publish-pages">{t("ui.publishPages", { count: pageList.length })}</p>}
                  <div className="publish-page-list">
                    {pageList.map((page, i) => (
                      <img key={i} src={`data:image/png;base64,${page.png}`} width={page.width} height={page.height} alt={`${i + 1} / ${pageList.length}`} />
                    ))}
                  </div>
                </>
              ) : (
                builtHere?.html && (
                  <iframe
                    className="publish-frame-page"
                    title={t("ui.publishPreview")}
                    sandbox=""
                    srcDoc={builtHere.html}
                    style={{ maxWidth: `${columnWidth}px` }}
                  />
                )
              )}
              {busy && <p className="publish-preparing">{t("ui.publishPreparing")}</p>}
            </section>
            <aside className="publish-rail">
              {output === "markdown" && <p className="publish-hint">{t("ui.publishMarkdownHint")}</p>}
              {output === "files" && (
                <>
                  {segment(
                    t("ui.publishGenerator"),
                    GENERATORS.map((g) => ({ id: g.id, text: g.name })),
                    generator,
                    (g) => {
                      setGenerator(g);
                      siteChanged();
                    },
                  )}
                  <div className="publish-field">
                    <span className="publish-label">{t("ui.publishFolder")}</span>
                    <span className="publish-folder" dir="ltr" title={folder || undefined}>
                      {folder || t("ui.publishNoFolder")}
                    </span>
                    <button type="button" onClick={() => void chooseSiteFolder()}>
                      {t("ui.publishChooseFolder")}
                    </button>
                  </div>
                  <label className="publish-field" htmlFor={`${ids}-slug`}>
                    <span className="publish-label">{t("ui.publishSlug")}</span>
                    <input
                      id={`${ids}-slug`}
                      dir="ltr"
                      spellCheck={false}
                      value={slug}
                      onChange={(event) => {
                        setTypedSlug(event.target.value);
                        siteChanged();
                      }}
                    />
                  </label>
                  <label className="publish-field" htmlFor={`${ids}-date`}>
                    <span className="publish-label">{t("ui.publishDate")}</span>
                    <input
                      id={`${ids}-date`}
                      type="date"
                      value={date}
                      onChange={(event) => {
                        setDate(event.target.value || today());
                        siteChanged();
                      }}
                    />
                  </label>
                  <label className="publish-check">
                    <input
                      type="checkbox"
                      checked={draft}
                      onChange={(event) => {
                        setDraft(event.target.checked);
                        siteChanged();
                      }}
                    />
                    {t("ui.publishDraft")}
                  </label>
                  <div className="publish-field">
                    <span className="publish-label">{t("ui.publishTarget")}</span>
                    <code className="publish-target" dir="ltr">
                      {sitePath(generator, slug.trim(), date || today(), draft)}
                    </code>
                  </div>
                </>
              )}
              {preset && preset.themes.length > 0 && (
                <label className="publish-field">
                  <span className="publish-label">{t("ui.publishTheme")}</span>
                  <select value={shownLook} onChange={(event) => setLook(event.target.value)}>
                    {preset.themes.map((theme) => (
                      <option key={theme} value={theme}>
                        {themeName(theme)}
                      </option>
                    ))}
                  </select>
                </label>
              )}
              {preset &&
                preset.imageAllowed.length > 1 &&
                segment(
                  t("ui.publishImages"),
                  STRATEGIES.filter((s) => preset.imageAllowed.includes(s.id)).map((s) => ({ id: s.id, text: t(s.key) })),
                  shownStrategy,
                  setStrategy,
                )}
              {output === "image" && (
                <>
                  {segment(t("ui.publishRatio"), RATIOS.map((r) => ({ id: r.id, text: r.key ? t(r.key) : r.id })), long.ratio, (ratio) => setLong((l) => ({ ...l, ratio })))}
                  {segment(t("ui.publishWidth"), WIDTHS.map((w) => ({ id: w, text: String(w) })), long.width, (width) => setLong((l) => ({ ...l, width })))}
                  {segment(t("ui.publishScale"), SCALES.map((s) => ({ id: s, text: `${s}×` })), long.scale, (scale) => setLong((l) => ({ ...l, scale })))}
                  {segment(
                    t("ui.publishBreaks"),
                    BREAKS.map((b) => ({ id: b.id, text: t(b.key) })),
                    long.breaks,
                    (breaks) => setLong((l) => ({ ...l, breaks })),
                    long.ratio === "whole",
                  )}
                  <label className="publish-check">
                    <input
                      type="checkbox"
                      checked={long.pageNumbers}
                      disabled={long.ratio === "whole"}
                      onChange={(event) => setLong((l) => ({ ...l, pageNumbers: event.target.checked }))}
                    />
                    {t("ui.publishPageNumbers")}
                  </label>
                  <label className="publish-field">
                    <span className="publish-label">{t("ui.publishWatermark")}</span>
                    <input maxLength={WATERMARK_LIMIT} value={long.watermark} onChange={(event) => setLong((l) => ({ ...l, watermark: event.target.value.slice(0, WATERMARK_LIMIT) }))} />
                  </label>
                </>
              )}
              {preset && output !== "files" && (
                <div className="publish-section">
                  <h3>{t("ui.publishLosses")}</h3>
                  {losses.length === 0 ? (
                    <p className="publish-none">{t("ui.publishNoLosses")}</p>
                  ) : (
                    <ul className="publish-losses">
                      {losses.map((loss, i) => (
                        <li key={i} title={loss.detail ?? undefined}>
                          {lossSentence(loss)}
                        </li>
                      ))}
                    </ul>
                  )}
                </div>
              )}
              {preset && output !== "files" && output !== "image" && checks.some((c) => c.kind !== "digest") && (
                <div className="publish-section">
                  <h3>{t("ui.publishPreflight")}</h3>
                  <ul className="publish-checks">
                    {checks
                      .filter((c) => c.kind !== "digest")
                      .map((check, i) => (
                        <li key={i} data-level={check.kind === "aiDeclaration" ? "hint" : check.level} data-kind={check.kind}>
                          {checkSentence(check, name)}
                        </li>
                      ))}
                  </ul>
                </div>
              )}
              {output !== "image" && digest && (
                <div className="publish-section">
                  <h3>{t("ui.publishDigest")}</h3>
                  <p className="publish-digest" lang={documentLanguage(session.info)}>{digest.text}</p>
                  <button
                    type="button"
                    onClick={() =>
                      void writeClipboardText(digest.text ?? "").then(
                        () => live.current && setDigestCopied(true),
                        (failure) => live.current && setError(errorMessage(failure)),
                      )
                    }
                  >
                    {digestCopied ? t("ui.publishDigestCopied") : t("ui.publishDigestCopy")}
                  </button>
                </div>
              )}
            </aside>
          </div>
          {error && (
            <p className="publish-error" role="alert">
              {error}
            </p>
          )}
          {exists ? (
            <div className="publish-exists" role="alertdialog" aria-label={t("ui.publishReplace")}>
              <p>{t("ui.publishExists", { path: exists.join("、") })}</p>
              <div className="dialog-buttons">
                <button ref={cancelRef} type="button" onClick={() => setExists(null)}>
                  {t("ui.cancel")}
                </button>
                <button
                  type="button"
                  className="primary"
                  disabled={copying}
                  onClick={() => {
                    setExists(null);
                    void writePost(close, true);
                  }}
                >
                  {t("ui.publishReplace")}
                </button>
              </div>
            </div>
          ) : (
            <div className="dialog-buttons">
              {output === "image" && pageList.length === 1 && (
                <button type="button" disabled={busy || copying} onClick={() => void saveImages(close)}>
                  {t("ui.publishSave")}
                </button>
              )}
              <button type="button" className="primary publish-main" disabled={mainDisabled} onClick={() => primary(close)}>
                {mainLabel}
                <kbd>{accelerator}</kbd>
              </button>
            </div>
          )}
        </div>
      )}
    </Dialog>
  );
}
