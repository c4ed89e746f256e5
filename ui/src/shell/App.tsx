import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import type { Command } from "../commands/command";
import { EITHER_VIEW } from "../commands/formatCatalog";
import { CommandPalette, type FileMatches, type PaletteMode, type RankFiles } from "../components/CommandPalette";
import { ConfirmDialog } from "../components/ConfirmDialog";
import { DiscardDialog } from "../components/DiscardDialog";
// The editors' style sheets stay in the first sheet, in their place in the cascade,
// though the editors' code is fetched apart.
import "../editor/find/find.css";
import "../editor/editor.css";
import "../editor/history.css";
import { WRITING_LIMIT } from "../editor/writingLimit";
import type { RefusedPlace } from "../editor/refusalActions";
import type { FindRequest } from "../editor/find/FindPanel";
import { Notices } from "../components/Notices";
import { BrandMark } from "../components/icons";
import { useCommandKeys } from "../commands/keys";
import { readShortcuts, setShortcuts } from "../commands/shortcuts";
import { setMarkdownKeysPassThrough } from "../editor/markdownKeys";
import { currentLanguage } from "../i18n/catalog";
import { setHijri } from "../i18n/format";
import { t } from "../i18n/translate";
import { useLanguage } from "../i18n/useLanguage";
import type { LanguagePreference } from "../i18n/languages";
import { choosePath, inDesktop, platformName, request, writeClipboardText } from "../services/bridge";
import type { Settings, ViewMode } from "../services/settings";
import { useTypography } from "../typography/useTypography";
import { spacingVariables } from "../themes/spacing";
import { useHistorySeals } from "../services/historySeals";
import { databaseSetAside } from "../services/readyFacts";
import { historyPreview, useHistoryPreview } from "../stores/historyPreview";
import { FOCUS_HISTORY } from "../workspace/HistoryPanel";
import type { DifferenceKind } from "../components/conflicts/DifferenceDialog";
import { newWindow, setWindowTitle, windowTitle } from "../services/window";
import * as store from "../stores/workspace";
import { useWorkspace } from "../stores/workspace";
import { buildCommands } from "./commands";
import { useEdgeReveal } from "./edgeReveal";
import { ImmersiveToggle } from "./ImmersiveToggle";
import { useRegionCycle } from "./regions";
import { Sidebar } from "./Sidebar";
import { StatusBar } from "./StatusBar";
import { RENAME_TAB_EVENT } from "./Tabs";
import { TopBar } from "./TopBar";
import { Welcome } from "./Welcome";
import { SectionStrip } from "./SectionStrip";
import { useFileNotices } from "./useFileNotices";
import { formatJsonDocument } from "./formatJsonDocument";
import { useZoomGestures } from "./zoom";
import { fileServices } from "../files/services";
import { useStore } from "../stores/store";
import { AI_OFFERED } from "../ai/offered";
import { AiActionsContext } from "../components/ai/bridge";
import { screenshotSupported, startScreenshot } from "../screenshot/service";
import { useWindowScreenshots } from "./windowScreenshots";
import { windowNotices } from "./windowNotices";
import { AiDialog, AiSettingsDialog, AppearanceSettings, ConversionDialog, DifferenceDialog, PathDialog, PublishDialog, SessionSurface, ShortcutSettings, VersionPreview } from "./windowChunks";
import { showWorkspace, useWindowServices } from "./windowServices";
import { useAssistantShare, useWindowAssistant } from "./windowAssistant";
import { tabActions } from "./tabActions";
import { installExportRenderings } from "./exportRenderings";
import { PublishStrip } from "../publish/PublishStrip";
import { showStrip } from "../publish/strip";
import { checkForUpdates, updateNotice, versionLineStatus, type VersionLineStatus } from "../updates/updates";
import { LanguageSettings } from "../components/LanguageSettings";
import { useSettingsReset } from "../settings/useSettingsReset";
import { openSample } from "../onboarding/openSample";
import { QuickSettings, showsQuickSettings } from "../onboarding/QuickSettings";
import { useDefaultAppOffer } from "../onboarding/defaultApp";
import "./shell.css";

installExportRenderings();

// Settings the engine cannot store yet still take effect in this window.
function configure(part: Partial<Settings>): void {
  store.configure(part).catch((error) => {
    if ((error as { code?: string } | null)?.code === "Invalid") console.warn("kavelu: settings not stored:", error);
    else store.report(error);
  });
}

/** The root of an editor window: the frame around the document, its notices, dialogs and palette. */
export function App() {
  const state = useWorkspace();
  const { ready, settings, sessions, activeKey } = state;
  useLanguage(settings.language, store.report, ready);
  setHijri(settings.hijriDates);
  setShortcuts(settings.shortcuts);
  setMarkdownKeysPassThrough(settings.markdownKeysPassThrough);
  const typography = useTypography(settings, store.report);
  const { api: aiApi, settings: aiSettings, actions: aiActions, page: aiPage, setPage: setAiPage, notices: modelNotices, bridge: aiBridge } =
    useWindowAssistant(ready);

  const [palette, setPalette] = useState<PaletteMode | null>(null);
  const [damagedDatabase, setDamagedDatabase] = useState<string | null>(databaseSetAside);
  const [pathDialog, setPathDialog] = useState<string | null>(null);
  const [find, setFind] = useState<FindRequest | null>(null);
  // A new object at every search command, so the search field takes the keyboard again.
  const [searchFocus, setSearchFocus] = useState<object | null>(null);
  const [aiOpen, setAiOpen] = useState(false);
  const [difference, setDifference] = useState<{ key: string; kind: DifferenceKind } | null>(null);
  // A recovered document saved to a file that changed meanwhile shows this difference.
  useEffect(() => {
    store.setDifferenceOpener((key) => setDifference({ key, kind: "conflict" }));
    return () => store.setDifferenceOpener(null);
  }, []);
  const [converting, setConverting] = useState(false);
  const [publishing, setPublishing] = useState(false);
  // The settings page while open, and the part it opens at.
  const [settingsPage, setSettingsPage] = useState<{ part?: "appearance" } | null>(null);
  const settingsOpen = settingsPage !== null;
  // The tab the quick settings card belongs to, or none while it is closed.
  const [quickOwner, setQuickOwner] = useState<string | null>(null);
  const settingsReset = useSettingsReset({
    settings: () => store.workspace.get().settings,
    configure: (record) => store.configure(record),
    report: store.report,
  });
  const defaultApp = useDefaultAppOffer({ ready, settings, configure, report: store.report });
  const history = useHistoryPreview();
  const [shortcutsOpen, setShortcutsOpen] = useState(false);
  const [availability, setAvailability] = useState<{ reason: string; refusal: RefusedPlace | null }>({ reason: "", refusal: null });
  // How often the writer asked for a view the document cannot have: each time brings the reason forward.
  const [availabilityAsked, setAvailabilityAsked] = useState(0);
  const onAvailability = useCallback(
    (reason: string, _line: number | null, refusal?: RefusedPlace | null) => setAvailability({ reason, refusal: refusal ?? null }),
    [],
  );

  const { update, droppedCopy, dismissDroppedCopy } = useWindowServices(ready);
  const versionLine = versionLineStatus(update);

  const session = sessions.find((s) => s.key === activeKey) ?? null;
  useEffect(() => {
    if (quickOwner && !sessions.some((s) => s.key === quickOwner)) setQuickOwner(null);
  }, [quickOwner, sessions]);
  const immersive = settings.immersive && sessions.length > 0;
  const revealed = useEdgeReveal(immersive);
  const sidebarShown = immersive ? revealed.sidebar : state.sidebarOpen;
  const barsShown = !immersive || revealed.top;
  const modeShown: ViewMode = session ? (session.info.kind === "text" ? "source" : session.mode) : settings.mode;

  useHistorySeals(session);
  // The preview belongs to the document in front: another one coming forward, or its tab closing, ends it.
  const previewSession = history.preview?.session ?? null;
  useEffect(() => {
    if (previewSession && (previewSession !== session || session.closed)) historyPreview.closePreview();
  }, [previewSession, session]);

  const title = windowTitle(immersive, session?.title ?? null);
  useEffect(() => setWindowTitle(title), [title]);

  const startSample = useCallback(async () => setQuickOwner(await openSample()), []);

  const openFile = useCallback(() => {
    void store.run(async () => {
      const path = await choosePath({ directory: false, title: t("ui.openFile") });
      if (path) await store.openPath(path);
    });
  }, []);

  const writingLook = useMemo(
    () => ({
      hyphenate: settings.hyphenate, thaiSegmentation: settings.thaiSegmentation, invertedMarks: settings.invertedMarks, tableAutoWidth: settings.tableAutoWidth,
      focusParagraph: settings.focusParagraph, focusUnit: settings.focusUnit, navigationStrip: settings.navigationStrip,
    }),
    [settings.hyphenate, settings.thaiSegmentation, settings.invertedMarks, settings.tableAutoWidth, settings.focusParagraph, settings.focusUnit, settings.navigationStrip],
  );
  const saveCopy = useCallback((text: string) => void store.run(store.createDocument(text)), []);
  // The history panel in front with the focus on its rows, so the arrow keys work from the first press.
  const showHistory = () => {
    store.setSidebarPanel("history");
    if (!immersive) store.setSidebarOpen(true);
    requestAnimationFrame(() => window.dispatchEvent(new Event(FOCUS_HISTORY)));
  };

  const aiFigures = useAssistantShare(session, aiSettings.showAuthorship);

  const commands = buildCommands(
    {
      ready,
      session: session ? { key: session.key, kind: session.info.kind, readOnly: session.readOnly, path: session.info.path, paged: session.info.paged === true } : null,
      modeShown,
      sidebarShown,
      immersive,
      showAuthorship: aiSettings.showAuthorship,
      displayZoom: settings.displayZoom,
      focusParagraph: settings.focusParagraph,
      typewriter: settings.typewriter,
      settingsOpen: shortcutsOpen || settingsOpen,
      aiEnabled: AI_OFFERED && aiSettings.enabled,
      hasRecent: state.recent.length > 0,
      // The desktop prints through the web engine's print operation; a plain browser has no engine to print with.
      printing: inDesktop(),
    },
    {
      newDocument: () => tabActions.create(),
      newWindow: () => void store.run(newWindow()),
      openFile,
      openWorkspace: () =>
        void store.run(async () => {
          const path = await choosePath({ directory: true, title: t("ui.openWorkspace") });
          if (path) await showWorkspace(path);
        }),
      openByPath: () => setPathDialog("ui.openFile"),
      save: () => session && tabActions.save(session.key),
      saveAs: () => session && tabActions.saveAs(session.key),
      renameDocument: () => {
        if (!session) return;
        if (session.info.path) window.dispatchEvent(new CustomEvent(RENAME_TAB_EVENT, { detail: session.key }));
        else tabActions.saveAs(session.key);
      },
      closeTab: () => session && tabActions.close(session.key),
      reopenTab: tabActions.reopen,
      cycleTab: (direction) => store.cycleSession(direction < 0),
      switchMode: (mode) => {
        if (session) store.switchMode(session.key, mode, modeShown);
        configure({ mode });
      },
      toggleSidebar: () => (immersive ? configure({ immersive: false }) : store.setSidebarOpen(!state.sidebarOpen)),
      toggleImmersive: () => configure({ immersive: !settings.immersive }),
      toggleAuthorship: () => void store.run(aiApi.update({ showAuthorship: !aiSettings.showAuthorship })),
      setZoom: (displayZoom) => configure({ displayZoom }),
      toggleReadOnly: () => session && store.updateSession(session.key, { readOnly: !session.readOnly }),
      openPalette: () => setPalette("commands"),
      openFiles: () => setPalette("files"),
      // A new request object at every press, so an open panel seeds and takes the keyboard again.
      find: (replace) => setFind({ replace }),
      searchWorkspace: () => {
        store.setSidebarPanel("search");
        if (immersive) return;
        store.setSidebarOpen(true);
        setSearchFocus({});
      },
      toggleFocusParagraph: () => configure({ focusParagraph: !settings.focusParagraph }),
      toggleTypewriter: () => configure({ typewriter: !settings.typewriter }),
      clearRecent: () => void store.run(store.clearRecent()),
      formatJson: () => {
        const port = session && !session.readOnly ? session.sourceView : null;
        if (port) void store.run(formatJsonDocument(port));
      },
      diff: () => session?.info.path && setDifference({ key: session.key, kind: "git" }),
      history: () => showHistory(),
      ai: () => setAiOpen(true),
      ...(AI_OFFERED ? { aiSettings: () => setAiPage("service") } : {}),
      appearance: () => setSettingsPage({ part: "appearance" }),
      openSettings: () => setSettingsPage({}),
      openSample: () => void store.run(startSample),
      quickSettings: () => session && setQuickOwner(session.key),
      ...(screenshotSupported() ? { screenshot: () => void store.run(startScreenshot()) } : {}),
      convert: () => setConverting(true),
      publish: () => setPublishing(true),
      publishTestKit: () =>
        void store.run(async () => {
          const { writeTestKit } = await import("../publish/testKit");
          const kit = await writeTestKit({ spacing: settings.spacing, headingRules: settings.headingRules, invertedMarks: settings.invertedMarks });
          if (!kit) return;
          const files = Array.isArray(kit.files) ? kit.files : [];
          showStrip({
            name: { key: "ui.publishTestKit" },
            id: "",
            images: [],
            saved: { count: files.length, path: kit.folder },
            message: { key: "ui.publishTestKitSaved", values: { count: files.length } },
          });
        }),
      checkUpdates: () => void checkForUpdates(true),
      print: () => {
        if (!session || session.info.kind !== "markdown") return;
        void store.run(async () => {
          const { printDocument } = await import("../services/conversion/print");
          await printDocument(session, settings.spacing, settings.headingRules, settings.invertedMarks);
        });
      },
    },
  );
  // The writing view's format commands, built only when a list is about to be read. In the
  // source view they would edit a view the writer cannot see: all but those of both views are off.
  const formatSource = useRef<(() => readonly Command[]) | null>(null);
  const onFormatSource = useCallback((source: (() => readonly Command[]) | null) => {
    formatSource.current = source;
  }, []);
  const formatCommands = (): Command[] => {
    const list = formatSource.current?.() ?? [];
    return modeShown === "source" ? list.map((c) => (EITHER_VIEW.has(c.id) ? c : { ...c, disabled: true })) : [...list];
  };
  useCommandKeys(commands, formatCommands);
  useRegionCycle();
  useZoomGestures((direction) => {
    const command = commands.find((c) => c.id === (direction > 0 ? "view.zoomIn" : "view.zoomOut"));
    if (command && !command.disabled) command.run();
  }, platformName());

  // Quick open asks the engine for each query: it ranks every document of the workspace's
  // index, where a list the page held would stop at the engine's 20,000 paths. It asks
  // again when files change on disk (the index done is such a change).
  const filesVersion = useStore(fileServices().treeVersion);
  const rankFiles = useCallback<RankFiles>(
    (query, limit, language) =>
      request<FileMatches>({ type: "rankFiles", query, limit, language }).catch((error) => {
        if ((error as { code?: string } | null)?.code !== "Invalid") store.report(error);
        return { paths: [], total: 0 };
      }),
    [],
  );

  // Screenshots: the pictures sent to this window go into the tab in front.
  const sourceAlone = modeShown === "source" || !!availability.reason;
  const screenshots = useWindowScreenshots(ready, settings.screenshotShortcut, sourceAlone);

  const fileNotices = useFileNotices(session, {
    save: tabActions.save,
    saveAs: tabActions.saveAs,
    closeTab: tabActions.close,
    viewDiff: (key) => setDifference({ key, kind: "conflict" }),
  });
  const notices = windowNotices({
    state,
    session,
    shots: screenshots.failures,
    files: fileNotices,
    settingsReset: settingsReset.notice,
    history: history.notice,
    droppedCopy,
    dismissDroppedCopy,
    defaultApp: defaultApp.notice,
    availability,
    damagedDatabase,
    dismissDamagedDatabase: () => setDamagedDatabase(null),
    shortcutTaken: screenshots.shortcutTaken,
    openShortcuts: () => setShortcutsOpen(true),
    models: modelNotices,
    update: updateNotice(update),
  });
  // The view shown is not always the one chosen: a document the writing view refuses shows in source alone.
  const quickShown = showsQuickSettings(quickOwner, session?.key ?? null, session ? (availability.reason ? "source" : modeShown) : null);
  const writingShown = !!session && modeShown === "writing" && !availability.reason;
  const differenceSession = difference ? (sessions.find((s) => s.key === difference.key) ?? null) : null;

  if (!ready && !state.error) {
    return (
      <div className="app-shell" aria-busy="true" data-testid="shell">
        <main className="launch" aria-label="Kavelu">
          <BrandMark size={44} />
        </main>
      </div>
    );
  }

  const recentFiles = state.recent.filter((r) => r.kind === "file" && !r.missing).map((r) => r.path);
  return (
    <AiActionsContext.Provider value={aiBridge}>
      <div
        className="app-shell"
        data-testid="shell"
        style={{ ...typography.style, ...spacingVariables(settings.spacing) }}
        data-fonts={typography.metricsKey}
        aria-busy={ready ? undefined : true}
        data-immersive={immersive ? "" : undefined}
        data-hide-authorship={aiSettings.showAuthorship ? undefined : ""}
        data-heading-rules={settings.headingRules ? undefined : "off"}
        data-sidebar={sidebarShown ? "" : undefined}
        data-quick-settings={quickShown ? "" : undefined}
        data-bars={barsShown ? "" : undefined}
        lang={currentLanguage()}
      >
        {(sidebarShown || immersive) && (
          <Sidebar
            panel={state.sidebar}
            setPanel={store.setSidebarPanel}
            workspace={state.workspace}
            recent={state.recent}
            currentPath={session?.info.path ?? null}
            width={settings.sidebarWidth}
            onResize={(sidebarWidth) => configure({ sidebarWidth })}
            onNew={tabActions.create}
            onOpen={(path) => void store.run(store.openPath(path))}
            onOpenAt={(path, line) => void store.run(store.openAtLine(path, line))}
            onOpenWorkspace={(path) => void store.run(fileServices().operations.workspaceOpen(path))}
            onChooseWorkspace={() =>
              void store.run(async () => {
                const path = await choosePath({ directory: true, title: t("ui.openWorkspace") });
                if (path) await fileServices().operations.workspaceOpen(path);
              })
            }
            onForget={(path) => void store.run(store.forgetRecent(path))}
            onReveal={(path) => void store.run(request({ type: "revealPath", path }))}
            onCopyPath={(path) => void store.run(writeClipboardText(path))}
            document={session}
            onSaveCopy={saveCopy}
            onError={store.report}
            searchFocus={searchFocus}
          />
        )}
        <ImmersiveToggle immersive={immersive} revealed={revealed.top} onToggle={() => configure({ immersive: !settings.immersive })} />
        <div className="main-column">
          <TopBar
            commands={commands}
            sessions={sessions}
            activeKey={activeKey}
            mode={modeShown}
            ready={ready}
            sidebarOpen={sidebarShown}
            tabActions={tabActions}
            unavailable={availability.reason}
            onToggleSidebar={() => commands.find((c) => c.id === "view.sidebar")?.run()}
            onSwitchMode={(mode) => commands.find((c) => c.id === `view.mode.${mode}`)?.run()}
            onUnavailable={() => setAvailabilityAsked((count) => count + 1)}
          />
          <Notices
            notices={notices}
            raise={[
              { id: state.errorId, count: state.errorCount },
              ...fileNotices.raise,
              { id: "settings-reset", count: settingsReset.raised },
              { id: "history", count: history.noticed },
              { id: "availability", count: availabilityAsked },
              { id: "update", count: update.asked },
            ]}
          />
          {session ? (
            <main className="document-stack">
              {session.info.paged === true && <SectionStrip document={session} onPage={(direction) => void store.run(store.page(direction))} />}
              <SessionSurface
                key={session.key}
                session={session}
                mode={modeShown}
                displayZoom={settings.displayZoom}
                wrap={settings.sourceWrap}
                typewriter={settings.typewriter}
                writing={writingLook}
                onAvailability={onAvailability}
                onOpenDocument={(path, anchor) => void store.run(store.openAt(path, anchor))}
                onError={store.report}
                find={find}
                onFind={setFind}
                immersive={immersive}
                barsSummoned={revealed.top}
                selectionToolbar={settings.selectionToolbar}
                splitFollow={settings.splitFollow}
                onFormatSource={onFormatSource}
              />
              {history.preview && history.preview.session === session && (
                <VersionPreview
                  session={session}
                  preview={history.preview}
                  writing={
                    session.info.kind === "markdown" && modeShown !== "source" && (session.info.bytes ?? 0) <= WRITING_LIMIT && !availability.reason
                  }
                  look={writingLook}
                  displayZoom={settings.displayZoom}
                  onSaveCopy={saveCopy}
                  onError={store.report}
                />
              )}
              {quickShown && (
                <QuickSettings settings={settings} themes={state.userThemes} onChange={configure} onClose={() => setQuickOwner(null)} />
              )}
            </main>
          ) : (
            <Welcome onNew={tabActions.create} onOpen={openFile} onSample={() => void store.run(startSample)} />
          )}
          <StatusBar session={session} settings={settings} ready={ready} onConfigure={configure} onHistory={showHistory} ai={aiFigures} themes={state.userThemes} update={update} immersive={immersive} />
        </div>
        {palette && (
          <CommandPalette
            commands={[...commands, ...formatCommands()]}
            rankFiles={rankFiles}
            filesVersion={filesVersion}
            recentFiles={recentFiles}
            workspace={state.workspace}
            mode={palette}
            onOpenFile={(path) => void store.run(store.openPath(path))}
            onClose={() => setPalette(null)}
          />
        )}
        {fileNotices.dialog}
        {aiOpen && AI_OFFERED && aiSettings.enabled && session && session.info.kind !== "text" && (
          <AiDialog key={session.key} session={session} actions={aiActions} onClose={() => setAiOpen(false)} />
        )}
        {aiPage && AI_OFFERED && <AiSettingsDialog api={aiApi} page={aiPage} onClose={() => setAiPage(null)} />}
        {difference && differenceSession && (
          <DifferenceDialog
            session={differenceSession}
            kind={difference.kind}
            onClose={() => setDifference(null)}
            onSaveCopy={() => {
              setDifference(null);
              tabActions.saveAs(differenceSession.key);
            }}
          />
        )}
        {settingsPage && (
          <AppearanceSettings
            settings={settings}
            loading={typography.loading}
            themes={state.userThemes}
            defaultApp={defaultApp.status}
            defaultAppPending={defaultApp.pending}
            session={session}
            onChange={configure}
            onClose={() => setSettingsPage(null)}
            part={settingsPage.part}
            onReloadThemes={store.loadThemes}
            onError={store.report}
            onSetDefaultApp={() => {
              defaultApp.hide();
              void defaultApp.claim("markdown");
            }}
            onSetTextDefaultApp={() => void defaultApp.claim("text")}
            onQuickSettings={writingShown && session ? () => setQuickOwner(session.key) : undefined}
            onShortcuts={() => setShortcutsOpen(true)}
            onAiSettings={AI_OFFERED ? () => setAiPage("service") : undefined}
            update={versionLine.text || versionLine.action ? <VersionLineUpdate status={versionLine} /> : undefined}
            onReset={settingsReset.reset}
            aiOffered={AI_OFFERED}
          >
            <LanguageSettings
              preference={(settings.language ?? "auto") as LanguagePreference}
              onPreference={(language) => configure({ language })}
              hijri={settings.hijriDates}
              onHijri={(hijriDates) => configure({ hijriDates })}
            />
          </AppearanceSettings>
        )}
        {shortcutsOpen && (
          <ShortcutSettings
            commands={commands}
            formatCommands={formatCommands()}
            shortcuts={readShortcuts(settings.shortcuts)}
            onChange={(shortcuts) => configure({ shortcuts })}
            screenshot={screenshotSupported() ? { value: settings.screenshotShortcut, onChange: (screenshotShortcut) => configure({ screenshotShortcut }) } : undefined}
            onClose={() => setShortcutsOpen(false)}
            />
          )}
        {converting && (
          <ConversionDialog
            session={session && session.info.kind === "markdown" ? session : null}
            spacing={settings.spacing}
            headingRules={settings.headingRules}
            invertedMarks={settings.invertedMarks}
            templates={settings.exportTemplates}
            onTemplates={(exportTemplates) => configure({ exportTemplates })}
            vertical={settings.exportVertical}
            onVertical={(exportVertical) => configure({ exportVertical })}
            close={() => setConverting(false)}
            add={(info) => void store.add(info)}
          />
        )}
        {publishing && session && session.info.kind !== "text" && (
          <PublishDialog
            key={session.key}
            session={session}
            spacing={settings.spacing}
            headingRules={settings.headingRules}
            invertedMarks={settings.invertedMarks}
            onClose={() => setPublishing(false)}
          />
        )}
        <PublishStrip report={store.report} />
        {state.discard && (
          <DiscardDialog message={state.discard.message} saveLabel={state.discard.saveLabel} onAnswer={store.answerDiscard} />
        )}
        {state.confirm && (
          <ConfirmDialog
            title={state.confirm.title}
            message={state.confirm.message}
            confirmLabel={state.confirm.confirmLabel}
            onAnswer={store.answerConfirm}
          />
        )}
        {pathDialog && (
          <PathDialog
            title={t(pathDialog)}
            onSubmit={async (path) => {
              try {
                await store.openPath(path);
                setPathDialog(null);
              } catch (error) {
                store.report(error);
              }
            }}
            onCancel={() => setPathDialog(null)}
          />
        )}
      </div>
    </AiActionsContext.Provider>
  );
}

/** The update part of the settings page's version line: its words and its one button. */
function VersionLineUpdate({ status }: { status: VersionLineStatus }) {
  return (
    <>
      {status.text}
      {status.action && (
        <>
          {status.text ? " " : null}
          <button type="button" className="about-update" onClick={status.action.run}>
            {status.action.label}
          </button>
        </>
      )}
    </>
  );
}
