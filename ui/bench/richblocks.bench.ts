/**
 * Rich blocks of the writing view: drawing the 200 formulas of a paper-sized
 * document through our renderer (KaTeX with our options) against the `katex`
 * command-line renderer on the same formulas, in the same run; and colouring
 * a 1,400-line code block (parse and token classes) against the source
 * view's parse of the same block inside its Markdown. Each case prints
 * "name: ours X ms, peer Y ms, ratio Z".
 */
import { execFileSync } from "node:child_process";
import { join } from "node:path";
import { bench, describe } from "vitest";
import katex from "katex";
import { EditorState } from "@codemirror/state";
import { ensureSyntaxTree } from "@codemirror/language";
import { markdownColouring } from "../src/editor/colouring";
import { formula, renderFormula, scanFormulas } from "../src/editor/rich/math/formula";
import { describe as described, parserOf } from "../src/editor/rich/code/languages";
import { tokensOf } from "../src/editor/rich/code/highlight";

const KATEX_CLI = join(__dirname, "../node_modules/.bin/katex");

/** Formulas of the kind a physics or statistics paper holds. */
const FORMULAS = [
  String.raw`E = mc^2`,
  String.raw`\nabla \cdot \mathbf{E} = \frac{\rho}{\varepsilon_0}`,
  String.raw`\nabla \times \mathbf{B} - \frac{1}{c^2}\frac{\partial \mathbf{E}}{\partial t} = \mu_0 \mathbf{J}`,
  String.raw`i\hbar \frac{\partial}{\partial t}\Psi(\mathbf{r},t) = \left[-\frac{\hbar^2}{2m}\nabla^2 + V(\mathbf{r},t)\right]\Psi(\mathbf{r},t)`,
  String.raw`\hat{f}(\xi) = \int_{-\infty}^{\infty} f(x)\, e^{-2\pi i x \xi}\, dx`,
  String.raw`P(A \mid B) = \frac{P(B \mid A)\, P(A)}{P(B)}`,
  String.raw`\sum_{n=1}^{\infty} \frac{1}{n^2} = \frac{\pi^2}{6}`,
  String.raw`\begin{pmatrix} a & b \\ c & d \end{pmatrix}^{-1} = \frac{1}{ad - bc}\begin{pmatrix} d & -b \\ -c & a \end{pmatrix}`,
  String.raw`\bar{x} = \frac{1}{n}\sum_{i=1}^{n} x_i`,
  String.raw`s^2 = \frac{1}{n-1}\sum_{i=1}^{n}\left(x_i - \bar{x}\right)^2`,
  String.raw`f(x) = \frac{1}{\sigma\sqrt{2\pi}} \exp\!\left(-\frac{(x-\mu)^2}{2\sigma^2}\right)`,
  String.raw`\lim_{h \to 0} \frac{f(x+h) - f(x)}{h}`,
  String.raw`\oint_{\partial \Sigma} \mathbf{B} \cdot d\boldsymbol{\ell} = \mu_0 \iint_{\Sigma} \mathbf{J} \cdot d\mathbf{S}`,
  String.raw`\mathcal{L} = -\frac{1}{4}F_{\mu\nu}F^{\mu\nu} + \bar{\psi}\left(i\gamma^\mu D_\mu - m\right)\psi`,
  String.raw`\det(A - \lambda I) = 0`,
  String.raw`\binom{n}{k} = \frac{n!}{k!\,(n-k)!}`,
  String.raw`\hat{\beta} = (X^\top X)^{-1} X^\top y`,
  String.raw`x_{1,2} = \frac{-b \pm \sqrt{b^2 - 4ac}}{2a}`,
  String.raw`\Gamma(z) = \int_0^\infty t^{z-1} e^{-t}\, dt`,
  String.raw`\zeta(s) = \prod_{p\ \text{prime}} \frac{1}{1 - p^{-s}}`,
];

/** A paper of 200 formulas: paragraphs with formulas in their lines, and display formulas between them. */
function paper(): string {
  const parts: string[] = ["# On measuring things\n"];
  for (let i = 0; i < 200; i++) {
    const tex = i < FORMULAS.length ? FORMULAS[i]! : `{${FORMULAS[i % FORMULAS.length]}}_{(${i})}`;
    if (i % 4 === 3) parts.push(`$$\n${tex}\n$$\n`);
    else parts.push(`In step ${i} the quantity $${tex}$ follows from the assumptions above, and the price of $5 is not a formula.\n`);
  }
  return parts.join("\n");
}

/** A 1,400-line Python listing. */
function listing(): string {
  const lines: string[] = [];
  for (let i = 0; lines.length < 1400; i++) {
    lines.push(`def measure_${i}(values, scale=${i % 7 + 1}):`);
    lines.push(`    """Weigh sample ${i} and return the mean."""`);
    lines.push(`    total = sum(v * scale for v in values if v is not None)  # step ${i}`);
    lines.push(`    return total / max(len(values), 1) + ${i}.5`);
    lines.push("");
  }
  return lines.slice(0, 1400).join("\n");
}

function median(samples: number[]): number {
  const sorted = [...samples].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)]!;
}

const printed = new Set<string>();
function line(name: string, our: number, peer: number, note = ""): void {
  if (printed.has(name)) return;
  printed.add(name);
  process.stdout.write(`${name}: ours ${our.toFixed(2)} ms, peer ${peer.toFixed(2)} ms, ratio ${(our / peer).toFixed(3)}${note}\n`);
}

async function measure(): Promise<void> {
  const formulas = scanFormulas(paper())
    .map((found) => formula(found.source))
    .filter((f): f is NonNullable<typeof f> => f !== null);
  if (formulas.length !== 200) throw new Error(`the paper holds ${formulas.length} formulas, not 200`);

  const ours: number[] = [];
  for (let round = 0; round < 5; round++) {
    const start = performance.now();
    for (const f of formulas) renderFormula(katex, f.tex, f.display);
    ours.push(performance.now() - start);
  }
  // The command-line renderer: one run per formula, as it draws one at a time.
  const start = performance.now();
  for (const f of formulas) execFileSync(KATEX_CLI, f.display ? ["-d"] : [], { input: f.tex, encoding: "utf8" });
  const peer = performance.now() - start;
  const startUp = performance.now();
  execFileSync(KATEX_CLI, [], { input: "x", encoding: "utf8" });
  const each = performance.now() - startUp;
  line("rich-formulas", median(ours.slice(1)), peer, ` (200 formulas; the peer starts once per formula, about ${each.toFixed(0)} ms a start)`);

  await described("python")!.load();
  const code = listing();
  const parser = parserOf("python")!;
  const colours: number[] = [];
  let tokens = 0;
  for (let round = 0; round < 7; round++) {
    const begin = performance.now();
    tokens = tokensOf(code, parser).length;
    colours.push(performance.now() - begin);
  }
  const fenced = `# Listing\n\n\`\`\`python\n${code}\n\`\`\`\n`;
  const parses: number[] = [];
  for (let round = 0; round < 7; round++) {
    const state = EditorState.create({ doc: fenced, extensions: markdownColouring() });
    const begin = performance.now();
    const tree = ensureSyntaxTree(state, state.doc.length, 60_000);
    parses.push(performance.now() - begin);
    if (!tree) throw new Error("the source view did not finish its parse");
  }
  line("rich-code", median(colours.slice(1)), median(parses.slice(1)), ` (1,400 lines, ${tokens} tokens)`);
}

describe("rich blocks", () => {
  bench(
    "formulas and code",
    async () => {
      try {
        await measure();
      } catch (error) {
        // The runner keeps a failed case's error to itself.
        process.stderr.write(`richblocks: ${(error as Error).stack ?? String(error)}\n`);
        throw error;
      }
    },
    { iterations: 1, warmupIterations: 0, time: 0 },
  );
});
