import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { changeLanguage } from "../i18n/catalog";
import { checkSentence, fileStem, LatestQuestion, lossSentence, SETTLE_MS, sitePath, sizeText, slugify, today, type PublishCheck } from "./publish";
import { firstChoice } from "./PublishDialog";
import { closeStrip, currentStrip, markCopied, PausableTimer, showStrip, stripText } from "./strip";
import { stripPlace } from "./stripPlace";
import type { PublishPreset } from "./publish";

beforeAll(() => changeLanguage("en"));
afterEach(() => {
  vi.useRealTimers();
  closeStrip();
});

describe("slugify", () => {
  it.each([
    ["Hello, World!", "hello-world"],
    ["!!! ??? …", "post"],
    ["", "post"],
    ["  Many   spaces -- and---hyphens  ", "many-spaces-and-hyphens"],
    // NFKC: full-width Latin and digits become plain ones, then lower case.
    ["ＨＥＬＬＯ　２０２６", "hello-2026"],
    ["中文標題：測試", "中文標題-測試"],
    ["Ünïcödé Straße", "ünïcödé-straße"],
    ["trailing-", "trailing"],
  ])("%j → %j", (title, slug) => {
    expect(slugify(title)).toBe(slug);
  });

  it("keeps at most 80 characters, counted as characters, and drops a hyphen left at the cut", () => {
    expect(slugify("a".repeat(100))).toBe("a".repeat(80));
    expect(slugify(`${"a".repeat(79)} b`)).toBe("a".repeat(79));
    const wide = slugify("𠀀".repeat(90));
    expect(Array.from(wide)).toHaveLength(80);
    expect(wide).toBe("𠀀".repeat(80));
  });
});

describe("sitePath", () => {
  it.each([
    ["hugo", false, "content/posts/my-post/index.md"],
    ["hugo", true, "content/posts/my-post/index.md"],
    ["jekyll", false, "_posts/2026-03-09-my-post.md"],
    ["jekyll", true, "_drafts/my-post.md"],
    ["astro", false, "src/content/blog/my-post.md"],
    ["astro", true, "src/content/blog/my-post.md"],
    ["hexo", false, "source/_posts/my-post.md"],
    ["hexo", true, "source/_drafts/my-post.md"],
  ] as const)("%s (draft %s) → %s", (generator, draft, path) => {
    expect(sitePath(generator, "my-post", "2026-03-09", draft)).toBe(path);
  });

  it("shows an empty slug as an ellipsis", () => {
    expect(sitePath("jekyll", "", "2026-03-09", false)).toBe("_posts/2026-03-09-….md");
  });

  it("takes the file name without its folder and last extension, at either separator", () => {
    expect(fileStem("/home/a/notes.v2.md")).toBe("notes.v2");
    expect(fileStem("C:\\docs\\Report.markdown")).toBe("Report");
    expect(fileStem(null)).toBe("");
  });

  it("writes the local date with two-digit month and day", () => {
    expect(today(new Date(2026, 0, 5))).toBe("2026-01-05");
    expect(today(new Date(2026, 11, 31))).toBe("2026-12-31");
  });
});

describe("sizeText", () => {
  it.each([
    [0, "1 KB"],
    [511, "1 KB"],
    [1536, "2 KB"],
    [1535, "1 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [2411724, "2.3 MB"],
    [24 * 1048576, "24.0 MB"],
  ])("%d bytes → %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });
});

describe("check sentences", () => {
  const check = (part: Partial<PublishCheck>): PublishCheck => ({ kind: "size", level: "info", value: 0, ...part });
  it.each([
    [check({ kind: "noTitle", level: "warning" }), "WeChat Official Account needs a title. Add a level-1 heading."],
    [check({ kind: "noTitle" }), "The document has no title."],
    [check({ kind: "titleLength", value: 70, limit: 64 }), "The title has 70 characters; at most 64 fit."],
    [check({ kind: "images", value: 3, limit: 10485760 }), "Images: 3, 10.0 MB in all."],
    [check({ kind: "imageBytes", value: 2, limit: 5242880 }), "Images larger than 5.0 MB: 2"],
    [check({ kind: "imagePixels", value: 4000, limit: 1080, number: 2 }), "Image 2 is 4000 px wide; WeChat Official Account accepts up to 1080 px."],
    [check({ kind: "imageType", text: "image/webp", number: 1 }), "Image 1 is image/webp, which WeChat Official Account does not accept."],
    [check({ kind: "externalLinks", value: 4 }), "External links that will not be clickable: 4"],
    [check({ kind: "externalLinksNotes", value: 2 }), "External links turned into notes at the end: 2"],
    [check({ kind: "textLength", value: 20001, limit: 20000 }), "The text has 20,001 characters; at most 20000 fit."],
    [check({ kind: "size", value: 300000 }), "Size: 293 KB"],
    [check({ kind: "size", level: "warning", value: 3145728, limit: 2097152 }), "Size 3.0 MB is over the limit of 2.0 MB."],
    [check({ kind: "aiDeclaration", level: "warning" }), "Some text was written with AI. The destination may ask you to declare it."],
    [check({ kind: "digest", text: "A summary." }), "A summary."],
    // A missing limit or number counts as 0.
    [check({ kind: "imagePixels", value: 900 }), "Image 0 is 900 px wide; WeChat Official Account accepts up to 0 px."],
  ])("%j", (given, sentence) => {
    expect(checkSentence(given, "WeChat Official Account")).toBe(sentence);
  });

  it("names a known loss through its key and an unknown one by its kind", () => {
    expect(lossSentence({ kind: "codeMono", count: 2 })).toBe("Code blocks set in plain monospace: 2");
    expect(lossSentence({ kind: "imagesSteps", count: 1 })).toBe("Images to paste one by one: 1");
    expect(lossSentence({ kind: "somethingNew", count: 5 })).toBe("somethingNew: 5");
  });
});

describe("LatestQuestion", () => {
  it("takes only the answer of the latest question, whichever arrives first", async () => {
    const questions = new LatestQuestion();
    const answers: string[] = [];
    const failures: unknown[] = [];
    let finishFirst!: (value: string) => void;
    let failSecond!: (error: unknown) => void;
    questions.ask(() => new Promise<string>((done) => (finishFirst = done)), (a) => answers.push(a), (e) => failures.push(e));
    questions.ask(() => new Promise<string>((_, fail) => (failSecond = fail)), (a) => answers.push(a), (e) => failures.push(e));
    let finishThird!: (value: string) => void;
    const third = questions.ask(() => new Promise<string>((done) => (finishThird = done)), (a) => answers.push(a), (e) => failures.push(e));
    finishThird("third");
    finishFirst("first");
    failSecond(new Error("second"));
    await new Promise((done) => setTimeout(done, 0));
    expect(answers).toEqual(["third"]);
    expect(failures).toEqual([]);
    expect(questions.isLatest(third)).toBe(true);
  });

  it("drops every answer after cancel, as a closed dialog does", async () => {
    const questions = new LatestQuestion();
    const answers: string[] = [];
    questions.ask(async () => "late", (a) => answers.push(a), () => undefined);
    questions.cancel();
    await new Promise((done) => setTimeout(done, 0));
    expect(answers).toEqual([]);
  });

  it("sends one request for three width changes within the settle time", async () => {
    vi.useFakeTimers();
    const questions = new LatestQuestion();
    const sent: number[] = [];
    const answers: number[] = [];
    for (const width of [750, 1080, 1242]) {
      questions.ask(
        async () => {
          sent.push(width);
          return width;
        },
        (a) => answers.push(a),
        () => undefined,
        SETTLE_MS,
      );
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(sent).toEqual([]);
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    expect(sent).toEqual([1242]);
    expect(answers).toEqual([1242]);
  });
});

describe("first choice", () => {
  const preset = (id: string, part: Partial<PublishPreset> = {}): PublishPreset => ({
    id, nameKey: `ui.${id}`, ready: true, imageDefault: "embed", imageAllowed: ["embed", "steps", "keep-url"], output: "html", themes: [], width: 600, ...part,
  });
  const list = [
    preset("wechat", { imageDefault: "steps", themes: ["simple", "ink", "teal"] }),
    preset("zhihu", { imageAllowed: ["embed", "steps"] }),
    preset("pending", { ready: false }),
    preset("static-site", { output: "files", imageAllowed: ["keep-url"] }),
  ];
  it.each([
    ["the remembered destination with its strategy and look", { preset: "wechat", theme: "ink", imageStrategy: "keep-url" }, { chosen: "wechat", strategy: "keep-url", look: "ink" }],
    ["a strategy the destination no longer allows ignored", { preset: "zhihu", theme: null, imageStrategy: "keep-url" }, { chosen: "zhihu", strategy: undefined, look: undefined }],
    ["a look it does not have ignored", { preset: "wechat", theme: "gold", imageStrategy: "embed" }, { chosen: "wechat", strategy: "embed", look: undefined }],
    ["a destination not ready passed over", { preset: "pending", theme: null, imageStrategy: "embed" }, { chosen: "wechat", strategy: undefined, look: undefined }],
    ["nothing remembered", null, { chosen: "wechat", strategy: undefined, look: undefined }],
    ["a static-site row with its generator", { preset: "static-site", theme: "jekyll", imageStrategy: "keep-url" }, { chosen: "static-site", generator: "jekyll", strategy: "keep-url" }],
  ])("%s", (_, last, expected) => {
    expect(firstChoice(list, last)).toMatchObject(expected);
  });

  it("chooses nothing when no destination is ready", () => {
    expect(firstChoice([preset("a", { ready: false })], null).chosen).toBeNull();
  });
});

describe("the publish strip", () => {
  const image = (index: number, step: number | null) => ({ index, step, src: `p${index}.png`, alt: "", placement: step ? ("step" as const) : ("embedded" as const), bytes: 10 });

  it("keeps only stepped pictures, marks each step once and starts afresh when replaced", () => {
    showStrip({ name: "WeChat", id: "d1", images: [image(1, null), image(2, 1), image(3, 2)] });
    const first = currentStrip()!;
    expect(first.images.map((i) => i.step)).toEqual([1, 2]);
    markCopied(2, first.seq);
    markCopied(2, first.seq);
    expect(currentStrip()!.done).toEqual([2]);
    showStrip({ name: "Zhihu", id: "d1", images: [image(1, 1)] });
    const second = currentStrip()!;
    expect(second.seq).toBeGreaterThan(first.seq);
    expect(second.done).toEqual([]);
    // A mark meant for the replaced strip is not carried onto the new one.
    markCopied(1, first.seq);
    expect(currentStrip()!.done).toEqual([]);
  });

  it("stands clear of what floats at the window's foot: beside it where the band has room, else above it", () => {
    const size = { width: 400, height: 40 };
    const view = { width: 1280, height: 720 };
    expect(stripPlace(size, view, [])).toEqual({ left: 440, top: 640 });
    // The assistant's dialog in the foot's corner: the strip keeps the band, moved aside.
    const dialog = { left: 700, top: 230, right: 1255, bottom: 670 };
    const aside = stripPlace(size, view, [dialog]);
    expect(aside).toEqual({ left: 700 - 12 - 400, top: 640 });
    // A card across the whole band: above it.
    const card = { left: 100, top: 600, right: 1200, bottom: 690 };
    expect(stripPlace(size, view, [card])).toEqual({ left: 440, top: 600 - 12 - 40 });
    // Above the card the dialog still stands: aside of it there.
    const both = stripPlace(size, view, [card, dialog]);
    expect(both.top).toBe(548);
    expect(both.left + 400).toBeLessThanOrEqual(700 - 12);
  });

  it("words a message again in the language in force", async () => {
    const { changeLanguage } = await import("../i18n/catalog");
    showStrip({ name: { key: "ui.publishWechat" }, id: "d1", images: [], saved: { count: 1, path: "/s/p.md" }, message: { key: "ui.publishWritten", values: { name: "Hugo", path: "p.md" } } });
    const strip = currentStrip()!;
    expect(strip.message).toBe("Written for Hugo: p.md");
    await changeLanguage("de");
    try {
      expect(stripText(strip.words.message!)).not.toBe("Written for Hugo: p.md");
      expect(stripText(strip.words.message!)).toContain("Hugo");
    } finally {
      await changeLanguage("en");
    }
  });

  it("counts down only while nothing holds it, carrying the time left over each pause", () => {
    vi.useFakeTimers();
    let closed = 0;
    const timer = new PausableTimer(8000, () => closed++);
    vi.advanceTimersByTime(5000);
    timer.hold("pointer");
    timer.hold("focus");
    vi.advanceTimersByTime(60000);
    timer.release("pointer");
    vi.advanceTimersByTime(60000);
    expect(closed).toBe(0);
    timer.release("focus");
    vi.advanceTimersByTime(2999);
    expect(closed).toBe(0);
    timer.hold("hidden");
    vi.advanceTimersByTime(10000);
    timer.release("hidden");
    vi.advanceTimersByTime(1);
    expect(closed).toBe(1);
  });
});
