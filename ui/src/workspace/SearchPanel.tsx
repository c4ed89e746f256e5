/**
 * The sidebar's search over the window's workspace: a form, the hits as they
 * stream in, one status line. Only the events of the search that `running`
 * names count; a stopped search still sends its last events, and they are
 * dropped.
 */
import { useEffect, useRef, useState } from "react";
import { currentLanguage } from "../i18n/catalog";
import { t } from "../i18n/translate";
import { request, search, type Query, type SearchEvent } from "../services/bridge";
import { errorMessage, type MessageValues } from "../services/errors";
import "./search.css";

export interface SearchHit {
  path: string;
  line: number;
  text: string;
}

type StatusPart = { key: string; values?: MessageValues } | { error: unknown };

export interface SearchPanelProps {
  /** Opens the file at the line (from 1). */
  onOpen(path: string, line: number): void;
  /** A new object whenever the writer asks for the search: the field then takes the keyboard. */
  focusRequest?: object | null;
}

/** The status line after a search's "done" event. */
export function doneStatus(done: { count?: unknown; truncated?: unknown; cancelled?: unknown; errors?: unknown }): StatusPart[] {
  const parts: StatusPart[] = [{ key: "ui.resultCount", values: { count: Number(done.count ?? 0) } }];
  if (done.truncated) parts.push({ key: "ui.searchLimit" });
  if (done.cancelled) parts.push({ key: "ui.cancelled" });
  const errors = Number(done.errors ?? 0);
  if (errors !== 0) parts.push({ key: "ui.unreadableCount", values: { count: errors } });
  return parts;
}

/** The status line as text in the interface language, its parts joined by " · ". */
export function statusLine(parts: readonly StatusPart[]): string {
  return parts.map((part) => ("key" in part ? t(part.key, part.values) : errorMessage(part.error))).join(" · ");
}

/** How much of a hit's line stays before its match when the line is cut to show it. */
export const EXCERPT_LEAD = 16;

/**
 * A hit's line as the rail shows it, with the first match of `query` marked: a match that
 * stands far into the line brings the line's start forward, cut with "…", so the matched
 * word is seen and not lost behind the ellipsis where the line overflows. No match found
 * (a pattern this page reads otherwise than the search did) leaves the line as it is.
 */
export function hitExcerpt(text: string, query: Omit<Query, "lang">): { cut: boolean; before: string; match: string; after: string } {
  const line = text.replace(/[\r\n]+/g, " ");
  const whole = { cut: false, before: line, match: "", after: "" };
  let at = -1;
  let length = 0;
  try {
    const source = query.regex ? query.pattern : query.pattern.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
    const found = new RegExp(query.wholeWord ? `(?<![\\p{L}\\p{N}_])(?:${source})(?![\\p{L}\\p{N}_])` : source, query.caseSensitive ? "u" : "iu").exec(line);
    if (found && found[0] !== "") {
      at = found.index;
      length = found[0].length;
    }
  } catch {
    return whole;
  }
  if (at < 0) return whole;
  // Whole characters: the cut never splits a surrogate pair.
  const lead = [...line.slice(0, at)];
  const cut = lead.length > EXCERPT_LEAD;
  return {
    cut,
    before: cut ? lead.slice(-EXCERPT_LEAD).join("") : lead.join(""),
    match: line.slice(at, at + length),
    after: line.slice(at + length),
  };
}

/** The last part of a path, after its last "/" or "\". */
const baseName = (path: string) => path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);

const newId = () =>
  typeof crypto !== "undefined" && typeof crypto.randomUUID === "function"
    ? crypto.randomUUID()
    : `${Date.now().toString(16)}-${Math.random().toString(16).slice(2)}`;

export function SearchPanel({ onOpen, focusRequest = null }: SearchPanelProps) {
  const field = useRef<HTMLInputElement>(null);
  const [query, setQuery] = useState<Omit<Query, "lang">>({ pattern: "", regex: false, caseSensitive: false, wholeWord: false });
  const [hits, setHits] = useState<SearchHit[]>([]);
  // The query the hits on show were found with.
  const [searched, setSearched] = useState<Omit<Query, "lang">>(query);
  const [status, setStatus] = useState<StatusPart[]>([{ key: "ui.workspaceSearchHint" }]);
  const running = useRef<string | null>(null);

  useEffect(() => {
    if (!focusRequest) return;
    field.current?.focus();
    field.current?.select();
  }, [focusRequest]);

  /** Stops the running search; false when its cancel failed. */
  const stop = async (): Promise<boolean> => {
    const id = running.current;
    if (id === null) return true;
    running.current = null;
    try {
      await request({ type: "cancelSearch", id });
      return true;
    } catch {
      // What waited on the stop does not happen, and the status stays as it was.
      return false;
    }
  };

  useEffect(
    () => () => {
      void stop();
    },
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  const start = async () => {
    if (query.pattern === "") return;
    if (!(await stop())) return;
    const id = newId();
    running.current = id;
    setHits([]);
    setSearched(query);
    setStatus([{ key: "ui.searching" }]);
    const onEvent = (event: SearchEvent) => {
      if (running.current !== id) return;
      if (event.type === "batch") {
        const batch = Array.isArray(event.hits) ? (event.hits as SearchHit[]) : [];
        setHits((was) => [...was, ...batch]);
      } else if (event.type === "done") {
        setStatus(doneStatus(event as Parameters<typeof doneStatus>[0]));
        running.current = null;
      } else if (event.type === "error") {
        setStatus([{ error: event.message }]);
      }
    };
    try {
      await search(id, { ...query, lang: currentLanguage() }, onEvent);
    } catch (error) {
      if (running.current !== id) return;
      setStatus([{ error }]);
      running.current = null;
    }
  };

  const check = (name: "caseSensitive" | "wholeWord" | "regex", label: string, title?: string) => (
    <label className="search-check" title={title}>
      <input
        type="checkbox"
        checked={query[name]}
        aria-label={title}
        onChange={(event) => setQuery((was) => ({ ...was, [name]: event.target.checked }))}
      />
      {label}
    </label>
  );

  return (
    <div className="search-panel">
      <form
        className="search-form"
        onSubmit={(event) => {
          event.preventDefault();
          void start();
        }}
      >
        <input
          ref={field}
          type="search"
          className="search-field"
          aria-label={t("ui.workspaceSearch")}
          placeholder={t("ui.workspaceSearchPlaceholder")}
          value={query.pattern}
          spellCheck={false}
          onChange={(event) => setQuery((was) => ({ ...was, pattern: event.target.value }))}
        />
        <div className="search-options">
          {check("caseSensitive", "Aa")}
          {check("wholeWord", "ab", t("ui.findWholeWord"))}
          {check("regex", t("ui.regex"))}
        </div>
        <div className="search-actions">
          <button type="submit" disabled={query.pattern === ""}>
            {t("ui.find")}
          </button>
          <button
            type="button"
            onClick={async () => {
              if (await stop()) setStatus([{ key: "ui.cancelled" }]);
            }}
          >
            {t("ui.stop")}
          </button>
        </div>
      </form>
      <div className="search-status" role="status">
        {statusLine(status)}
      </div>
      <ul className="search-hits">
        {hits.map((hit, i) => (
          <li key={i}>
            <button type="button" className="search-hit" title={hit.path} onClick={() => onOpen(hit.path, hit.line)}>
              <span className="search-hit-file">
                {baseName(hit.path)}
                <small>:{hit.line}</small>
              </span>
              <SearchHitText text={hit.text} query={searched} />
            </button>
          </li>
        ))}
      </ul>
    </div>
  );
}

function SearchHitText({ text, query }: { text: string; query: Omit<Query, "lang"> }) {
  const { cut, before, match, after } = hitExcerpt(text, query);
  return (
    <span className="search-hit-text">
      {cut && "…"}
      {before}
      {match && <mark>{match}</mark>}
      {after}
    </span>
  );
}
