/**
 * The assistant in an editor window: its settings and actions, the settings page
 * it asks for, the notices of models being retired, the bridge the editors reach
 * it through (none while it is off or not offered), and its share of the words of
 * the document in front.
 */
import { useMemo, useState } from "react";
import { resolveActions, type AiAction } from "../ai/actions";
import { AI_OFFERED } from "../ai/offered";
import { aiReady } from "../ai/ready";
import type { AiActionsBridge } from "../components/ai/bridge";
import type { AiSettingsPage } from "../components/ai/AiSettingsDialog";
import { authorshipFigures } from "../document/authorship";
import { useAiSettings, type AiSettingsApi } from "../services/ai/settings";
import { useModelNotices, type ModelNotice } from "../services/ai/useModelNotices";
import type { DocumentSession } from "../session/documentSession";
import * as store from "../stores/workspace";

export interface WindowAssistant {
  api: AiSettingsApi;
  settings: AiSettingsApi["settings"];
  actions: AiAction[];
  /** The assistant's settings page while open, and the part it opens at. */
  page: AiSettingsPage | null;
  setPage(page: AiSettingsPage | null): void;
  notices: ModelNotice[];
  bridge: AiActionsBridge | null;
}

/** The window's assistant, its settings read once the window is `ready`. */
export function useWindowAssistant(ready: boolean): WindowAssistant {
  const api = useAiSettings(ready);
  const settings = api.settings;
  const actions = useMemo(() => resolveActions(settings.actions), [settings.actions]);
  const [page, setPage] = useState<AiSettingsPage | null>(null);
  const notices = useModelNotices(api, actions, ready && AI_OFFERED, store.report);
  const bridge: AiActionsBridge | null = useMemo(
    () =>
      AI_OFFERED && settings.enabled
        ? { actions, barLimit: settings.barLimit, ready: (action) => aiReady(settings, action), setUp: () => setPage("service") }
        : null,
    [settings, actions],
  );
  return { api, settings, actions, page, setPage, notices, bridge };
}

/** The assistant's share of the words of `session` while it is `shown`, measured again when the text or its spans change. */
export function useAssistantShare(session: DocumentSession | null, shown: boolean): { words: number; ratio: number } | null {
  const aiSpans = session?.aiSpans;
  return useMemo(() => {
    if (!shown || !session || !aiSpans?.length || !session.info.words) return null;
    const figures = authorshipFigures(session.text(), aiSpans, session.info.words);
    return { words: figures.chars, ratio: figures.ratio };
  },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [shown, session, aiSpans, session?.generation, session?.info.words],
  );
}
