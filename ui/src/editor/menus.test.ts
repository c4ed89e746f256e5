import { expect, it, vi } from "vitest";
import { drawnOver, restoringFirst, sourceMenu } from "./menus";

const actions = () => ({
  cut: vi.fn(), copy: vi.fn(), copyAsText: vi.fn(), paste: vi.fn(), selectAll: vi.fn(), find: vi.fn(),
});

it("lists the source rows, copying ones disabled without a selection, Services only for the system", () => {
  const groups = sourceMenu(actions(), true, false);
  expect(groups.map((g) => g.map((r) => r.id))).toEqual([
    ["source.cut", "source.copy", "source.copyAsText", "source.paste", "source.selectAll"],
    ["source.find"],
  ]);
  expect(groups[0].filter((r) => r.disabled).map((r) => r.id)).toEqual(["source.cut", "source.copy", "source.copyAsText"]);
  const system = sourceMenu(actions(), false, true);
  expect(system[2][0].system).toBe("Services");
  expect(system[0][0].system).toBe("Cut");
});

it("restores what the menu was opened on before every row, children included", () => {
  const order: string[] = [];
  const wrapped = restoringFirst(
    [[{ id: "a", label: "A", run: () => order.push("a"), children: [{ id: "b", label: "B", run: () => order.push("b") }] }]],
    () => order.push("restore"),
  );
  wrapped[0][0].run();
  wrapped[0][0].children![0].run();
  expect(order).toEqual(["restore", "a", "restore", "b"]);
});

it("never throws for a range that cannot be made", () => {
  const node = document.createTextNode("abc");
  expect(drawnOver({ node, offset: 9 }, { node, offset: 1 }, 0, 0)).toBe(false);
});
