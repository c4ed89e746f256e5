import { describe, expect, it } from "vitest";
import type { Request } from "../bridge";
import { errorMessage, LocalizedError } from "../errors";
import { exportDestination, exportFileName, fileNameSafe, languageFamily } from "./exportName";
import { exportInput, setExportRenderings, type ConversionProgress, type ExportChoices } from "./exportOptions";
import { printDocument } from "./print";
import { ConversionRun } from "./useConversion";

describe("export names", () => {
  it.each([
    ["  A/B:  draft?  ", "AB draft"],
    ["tab\tand\nnewline", "tab and newline"],
    ['<a|b>*"c"\u0001\u007f', "abc"],
    ["..hidden name..", "hidden name"],
    ["x".repeat(79) + "😀yz", "x".repeat(79) + "😀"],
    ["/:*?", ""],
  ])("fileNameSafe(%j) is %j", (text, safe) => expect(fileNameSafe(text)).toBe(safe));

  const untitled = "Untitled.md";
  it.each([
    [{ name: "essay.md", path: "/home/me/essay.md", heading: "A/B: draft?" }, "pdf", "/home/me/AB draft.pdf"],
    [{ name: "essay.md", path: "C:\\notes\\essay.md", heading: null }, "pdf", "C:\\notes\\essay.pdf"],
    [{ name: "essay.md", path: "C:\\notes/mixed\\essay.md" }, "docx", "C:\\notes/mixed\\essay.docx"],
    [{ name: "", path: null, heading: "???" }, "docx", "Untitled.docx"],
    [{ name: "notes.", path: "notes.", heading: "" }, "html", "notes.html"],
    [{ name: "archive.tar.gz", path: null }, "pdf", "archive.tar.pdf"],
    [{ name: ".md", path: "/x/.md", heading: "  " }, "png", "/x/Untitled.png"],
  ])("%j as %s suggests %j", (document, format, expected) =>
    expect(exportDestination({ untitled, heading: null, ...document }, format)).toBe(expected),
  );

  it("falls back to 'document' when nothing gives a name", () => {
    expect(exportFileName({ name: "", path: null, heading: "", untitled: "..." }, "pdf")).toBe("document.pdf");
  });

  it.each([
    ["zh-TW", "zh-hant"],
    ["zh-Hant-CN", "zh-hant"],
    ["zh-HK", "zh-hant"],
    ["zh-CN", "zh-hans"],
    ["zh", "zh-hans"],
    ["pt_BR", "pt"],
    ["en-GB", "en"],
    ["KO", "ko"],
  ])("the family of %s is %s", (tag, family) => expect(languageFamily(tag)).toBe(family));
});

/** A scripted engine: each kind answers from its queue (the last answer repeats); every request is logged. */
function engine(answers: Record<string, unknown[]>) {
  const log: Request[] = [];
  const pending = new Map<string, (value: unknown) => void>();
  const send = (req: Request): Promise<unknown> => {
    log.push(req);
    if (req.type in answers) {
      const queue = answers[req.type]!;
      const answer = queue.length > 1 ? queue.shift() : queue[0];
      if (answer instanceof Error || (typeof answer === "object" && answer !== null && "code" in answer)) return Promise.reject(answer);
      return Promise.resolve(answer);
    }
    return new Promise((done) => pending.set(req.type, done));
  };
  const kinds = () => log.map((req) => (req.id === undefined ? req.type : `${req.type}:${String(req.id)}`));
  return { send, log, kinds, pending };
}

const progress = (state: ConversionProgress["state"], part: Partial<ConversionProgress> = {}): ConversionProgress => ({
  state, stage: state === "done" ? "backend.complete" : "backend.parsing", markdown: null, warnings: [], path: null, error: null, ...part,
});
const noWait = async () => undefined;

describe("ConversionRun", () => {
  it("polls until the state leaves running, and a second start releases the first job first", async () => {
    const fake = engine({
      convert: ["j1", "j2"],
      conversion: [progress("running"), progress("running"), progress("done", { markdown: "# A" }), progress("done", { markdown: "# B" })],
      releaseConversion: [null],
    });
    let waits = 0;
    const run = new ConversionRun(fake.send, async () => void waits++);
    await run.start({ kind: "import", path: "/a.html" });
    expect(fake.kinds()).toEqual(["convert", "conversion:j1", "conversion:j1", "conversion:j1"]);
    expect(waits).toBe(2);
    expect(run.snapshot()).toMatchObject({ busy: false, error: "", progress: { state: "done", markdown: "# A" } });

    await run.start({ kind: "import", path: "/b.html" });
    expect(fake.kinds().slice(4)).toEqual(["releaseConversion:j1", "convert", "conversion:j2"]);
    expect(run.held).toBe("j2");
  });

  it("releases a job whose convert answers after the dialog closed, and shows nothing more", async () => {
    const fake = engine({ releaseConversion: [null] });
    const run = new ConversionRun(fake.send, noWait);
    const started = run.start({ kind: "import", path: "/a.docx" });
    run.close();
    fake.pending.get("convert")!("late");
    await started;
    expect(fake.kinds()).toEqual(["convert", "releaseConversion:late"]);
    expect(run.held).toBeNull();
    expect(run.snapshot().busy).toBe(true);
  });

  it("drops a poll answer that arrives after another job became current", async () => {
    const fake = engine({ convert: ["j1", "j2"], releaseConversion: [null] });
    const run = new ConversionRun(fake.send, noWait);
    const first = run.start({ kind: "import", path: "/a.html" });
    await Promise.resolve();
    await Promise.resolve();
    const hanging = fake.pending.get("conversion")!;
    fake.pending.delete("conversion");
    const second = run.start({ kind: "import", path: "/b.html" });
    hanging(progress("done", { markdown: "stale" }));
    await first;
    expect(run.snapshot().progress).toBeNull();
    fake.pending.get("conversion")!(progress("done", { markdown: "fresh" }));
    await second;
    expect(run.snapshot()).toMatchObject({ busy: false, progress: { markdown: "fresh" } });
  });

  it("fails an accept without a job with ui.importMissing and sends nothing; a failure of convert becomes the error", async () => {
    const busy = { code: "Localized", message: { key: "backend.taskBusy" } };
    const fake = engine({ convert: [busy] });
    const run = new ConversionRun(fake.send, noWait);
    await expect(run.accept("text")).rejects.toMatchObject({ key: "ui.importMissing" });
    await expect(run.accept("text")).rejects.toBeInstanceOf(LocalizedError);
    expect(fake.log).toEqual([]);
    await run.start({ kind: "import", path: "/a.html" });
    expect(run.snapshot()).toMatchObject({ busy: false, error: errorMessage(busy) });
  });

  it("accepts the reviewed text, forgets the used job and cancels nothing without one", async () => {
    const fake = engine({ convert: ["j1"], conversion: [progress("done", { markdown: "x" })], acceptImport: [{ id: "doc", path: null, kind: "markdown" }], cancelConversion: [null] });
    const run = new ConversionRun(fake.send, noWait);
    await run.start({ kind: "import", path: "/a.html" });
    await run.cancel();
    expect(await run.accept("edited")).toMatchObject({ id: "doc" });
    expect(fake.log.at(-1)).toEqual({ type: "acceptImport", id: "j1", markdown: "edited" });
    await run.cancel();
    run.close();
    expect(fake.kinds()).toEqual(["convert", "conversion:j1", "cancelConversion:j1", "acceptImport:j1"]);
  });
});

const session = (text = "# Title\n\n```js\nlet a = 1;\n```\n") => ({
  info: { id: "d1", path: "/n/a.md", kind: "markdown" as const, revision: 7, language: "en" },
  text: () => text,
  flush: async () => undefined,
});

describe("export input", () => {
  const choices: ExportChoices = {
    format: "pdf", path: "/n/a.pdf", letter: true, marginMm: 12, pages: { pageNumbers: true, breakBeforeH1: false, bookmarks: true },
    template: "academic", themedPage: false, vertical: false, spacing: 3, headingRules: true, invertedMarks: false,
  };
  setExportRenderings({
    highlight: async () => [{ parts: [["kw", "let"]] }],
    math: async () => ({ math: [{ tex: "x", display: false, html: "<i>x</i>" }], math_style: "css" }),
    diagrams: async (_text, c) => [{ source: "graph", ...(c.word ? { png: "P" } : { svg: c.themed ? "themed" : "plain" }) }],
    alerts: async () => ({ note: "Note" }),
  });

  it.each([
    ["pdf", false, { highlight: [{ parts: [["kw", "let"]] }], math_style: "css", diagrams: [{ source: "graph", svg: "plain" }] }, ["template", "palette"]],
    ["docx", false, { highlight: [], template: "academic", diagrams: [{ source: "graph", png: "P" }] }, ["math", "math_style", "palette", "fonts"]],
    ["html", true, { palette: { ink: "#111" }, diagrams: [{ source: "graph", svg: "themed" }] }, ["template"]],
  ] as const)("%s (themed %s) carries what it should", async (format, themedPage, present, absent) => {
    const input = await exportInput(session(), { ...choices, format, themedPage }, () => ({ ink: "#111" }));
    expect(input).toMatchObject({
      kind: "export", id: "d1", revision: 7, format, letter: true, margin_mm: 12, pageNumbers: true, bookmarks: true,
      alerts: { note: "Note" }, lang: "en", spacing: 3, headingRules: true, invertedMarks: false, vertical: false, ...present,
    });
    for (const key of absent) expect(input).not.toHaveProperty(key);
  });

  it("sends no template for the default one", async () => {
    expect(await exportInput(session(), { ...choices, format: "hwpx", template: "default" })).not.toHaveProperty("template");
  });
});

describe("printDocument", () => {
  it("sends the light page to the print road and waits for the panel", async () => {
    const fake = engine({ convert: ["p1"], conversion: [progress("running"), progress("done")], releaseConversion: [null] });
    await printDocument(session(), 2, false, true, fake.send, noWait);
    expect(fake.log[0]).toMatchObject({ type: "convert", input: { format: "print", path: null, letter: false, margin_mm: 20, spacing: 2 } });
    for (const key of ["palette", "template", "pageNumbers", "vertical"]) expect(fake.log[0]!.input).not.toHaveProperty(key);
    expect(fake.kinds().slice(1)).toEqual(["conversion:p1", "conversion:p1", "releaseConversion:p1"]);
  });

  it("rejects with the engine's error of a failed export and still releases the job", async () => {
    const failure = { code: "Localized", message: { key: "backend.timedOut" } };
    const fake = engine({ convert: ["p1"], conversion: [progress("error", { error: failure as never })], releaseConversion: [{ code: "Io" }] });
    await expect(printDocument(session(), 2, false, true, fake.send, noWait)).rejects.toBe(failure);
    expect(fake.kinds().at(-1)).toBe("releaseConversion:p1");
  });
});
