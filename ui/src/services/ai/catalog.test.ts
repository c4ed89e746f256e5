import { readFileSync } from "node:fs";
import { join } from "node:path";
import { beforeAll, describe, expect, it, vi } from "vitest";
import { changeAction, resolveActions } from "../../ai/actions";
import { changeLanguage } from "../../i18n/catalog";
import { modelChoices, recommendedModel, retiringModels, retiringNoticeId, type AiCatalog, type CatalogModel } from "./catalog";
import { retiringText, switchModel } from "./useModelNotices";

beforeAll(() => changeLanguage("en"));

const builtin = JSON.parse(readFileSync(join(__dirname, "../../../data/ai-catalog.json"), "utf8")) as AiCatalog;

const model = (id: string, status: CatalogModel["status"], recommended: boolean, replacement?: string): CatalogModel => ({
  id, name: id.toUpperCase(), recommended, status, context: 1000, ...(replacement ? { replacement } : {}),
});

/** One provider whose models go through every status. */
const catalog: AiCatalog = {
  version: 2,
  updated: "2026-12-01",
  providers: {
    openai: {
      models: [
        model("old", "deprecated", true, "new"),
        model("gone", "disabled", false, "new"),
        model("gone-bare", "disabled", true),
        model("new", "ok", true),
        model("side", "ok", false),
      ],
    },
  },
};

describe("model lists", () => {
  it("gives every built-in model as recommended, and the built-in catalogue has one for each service", () => {
    for (const [provider, { models }] of Object.entries(builtin.providers)) {
      const choices = modelChoices(builtin, provider, "");
      expect(choices.others).toEqual([]);
      expect(choices.recommended).toHaveLength(models.length);
      expect(recommendedModel(builtin, provider)).toBe(models[0]!.id);
    }
    expect(modelChoices(builtin, "custom", "").recommended).toEqual([]);
  });

  it.each([
    ["", { recommended: ["OLD → NEW*", "NEW"], others: ["SIDE"], retired: undefined }],
    ["gone", { recommended: ["OLD → NEW*", "NEW"], others: ["GONE*", "SIDE"], retired: "NEW" }],
    ["gone-bare", { recommended: ["OLD → NEW*", "NEW"], others: ["GONE-BARE*", "SIDE"], retired: "NEW" }],
    ["typed-by-hand", { recommended: ["OLD → NEW*", "NEW"], others: ["SIDE", "typed-by-hand"], retired: undefined }],
  ])("with %j chosen", (selected, expected) => {
    const choices = modelChoices(catalog, "openai", selected);
    const labels = (entries: { label: string; muted: boolean }[]) => entries.map((e) => e.label + (e.muted ? "*" : ""));
    expect({ recommended: labels(choices.recommended), others: labels(choices.others), retired: choices.retired }).toEqual(expected);
  });

  it("starts a service on its first recommended model that is still ok, or on nothing", () => {
    expect(recommendedModel(catalog, "openai")).toBe("new");
    expect(recommendedModel(catalog, "gemini")).toBe("");
    expect(recommendedModel(null, "openai")).toBe("");
  });
});

describe("retiring models", () => {
  const own = (id: string, modelId: string) => ({ id, builtin: false, name: `Mine ${id}`, prompt: "p", output: "replace" as const, order: 20, model: { provider: "openai", model: modelId } });
  const stored = [own("custom-a", "old"), own("custom-b", "old"), { id: "polish", builtin: true, model: { provider: "custom", model: "gone" } }];
  const actions = resolveActions(stored);

  it("lists the service's own model first, then each action's own, with the ids of their notices", () => {
    const found = retiringModels({ enabled: true, provider: "openai", model: "gone" }, actions, catalog);
    expect(found.map(retiringNoticeId)).toEqual(["ai-model::openai:gone", "ai-model:custom-a:openai:old", "ai-model:custom-b:openai:old"]);
    expect(found.map(retiringText)).toEqual([
      "The model GONE has been retired. NEW is suggested instead.",
      "“Mine custom-a” uses OLD, which is being retired. NEW is suggested instead.",
      "“Mine custom-b” uses OLD, which is being retired. NEW is suggested instead.",
    ]);
  });

  it.each([
    ["AI off", { enabled: false, provider: "openai", model: "gone" }, catalog],
    ["no catalogue", { enabled: true, provider: "openai", model: "gone" }, null],
    ["the custom service", { enabled: true, provider: "custom", model: "gone" }, { ...catalog, providers: { custom: catalog.providers.openai! } }],
    ["a model the catalogue lacks", { enabled: true, provider: "openai", model: "typed" }, catalog],
    ["the built-in catalogue", { enabled: true, provider: "openai", model: recommendedModel(builtin, "openai") }, builtin],
  ])("finds nothing for the service with %s", (_, settings, given) => {
    expect(retiringModels(settings, resolveActions([]), given)).toEqual([]);
  });

  it("switches one action's model, or the service's, to the suggested one", async () => {
    const api = { settings: { actions: stored } as never, update: vi.fn(async () => ({}) as never), saveActions: vi.fn(async () => ({}) as never) };
    const [service, first] = retiringModels({ enabled: true, provider: "openai", model: "gone" }, actions, catalog);
    await switchModel(api, service!);
    expect(api.update).toHaveBeenCalledWith({ model: "new" });
    await switchModel(api, first!);
    expect(api.saveActions).toHaveBeenCalledWith(changeAction(stored, "custom-a", { model: { provider: "openai", model: "new" } }));
    const saved = (api.saveActions.mock.calls[0] as unknown as [typeof stored])[0];
    expect(saved.find((a) => a.id === "custom-b")!.model!.model).toBe("old");
  });
});
