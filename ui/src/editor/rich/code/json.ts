/**
 * Re-indenting JSON without ever turning it into values: a number parsed and
 * printed back loses what a double cannot hold (a 19-digit id comes back as
 * another id), and strings would forget how they were escaped. Every token is
 * written back exactly as it was found.
 */

export type JsonFormat = { ok: true; text: string } | { ok: false; line: number; column: number };

interface Token {
  kind: "punct" | "string" | "value";
  text: string;
  at: number;
}

class Failure {
  constructor(readonly at: number) {}
}

const NUMBER = /-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?/y;
const WORD = /true|false|null/y;
const AFTER_VALUE = /[A-Za-z0-9_.+-]/;

function tokenize(source: string): Token[] {
  const tokens: Token[] = [];
  let i = 0;
  while (i < source.length) {
    const c = source[i]!;
    if (c === " " || c === "\t" || c === "\n" || c === "\r") {
      i++;
      continue;
    }
    if ("{}[]:,".includes(c)) {
      tokens.push({ kind: "punct", text: c, at: i++ });
      continue;
    }
    if (c === '"') {
      let j = i + 1;
      for (;;) {
        if (j >= source.length) throw new Failure(i);
        const d = source.charCodeAt(j);
        if (d < 0x20) throw new Failure(j);
        if (source[j] === '"') break;
        if (source[j] === "\\") {
          const e = source[j + 1];
          if (e === "u") {
            if (!/^[0-9a-fA-F]{4}$/.test(source.slice(j + 2, j + 6))) throw new Failure(j);
            j += 6;
          } else if (e !== undefined && '"\\/bfnrt'.includes(e)) j += 2;
          else throw new Failure(j);
          continue;
        }
        j++;
      }
      tokens.push({ kind: "string", text: source.slice(i, j + 1), at: i });
      i = j + 1;
      continue;
    }
    for (const pattern of [NUMBER, WORD]) {
      pattern.lastIndex = i;
      const m = pattern.exec(source);
      if (m && m[0].length > 0 && !AFTER_VALUE.test(source[i + m[0].length] ?? "")) {
        tokens.push({ kind: "value", text: m[0], at: i });
        i += m[0].length;
        break;
      }
      if (pattern === WORD) throw new Failure(i);
    }
  }
  return tokens;
}

/** Re-indents JSON, `indent` per level; a failure gives the line and column (both from 1) of the offending token. */
export function formatJson(source: string, indent = "  "): JsonFormat {
  try {
    const tokens = tokenize(source);
    if (tokens.length === 0) throw new Failure(source.length);
    let next = 0;
    const peek = () => tokens[next];
    const take = () => {
      const token = tokens[next++];
      if (!token) throw new Failure(source.length);
      return token;
    };
    // The open containers on a stack of their own rather than the call stack:
    // no depth of nesting in a file can overflow it.
    const open: string[] = [];
    const parts: string[] = [];
    let wantValue = true;
    for (;;) {
      if (wantValue) {
        const inner = indent.repeat(open.length);
        if (open.length > 0) {
          if (open.at(-1) === "}") {
            const key = take();
            if (key.kind !== "string") throw new Failure(key.at);
            const colon = take();
            if (colon.text !== ":" || colon.kind !== "punct") throw new Failure(colon.at);
            parts.push(`${inner}${key.text}: `);
          } else parts.push(inner);
        }
        const token = take();
        if (token.kind !== "punct") {
          parts.push(token.text);
          wantValue = false;
          continue;
        }
        if (token.text !== "{" && token.text !== "[") throw new Failure(token.at);
        const close = token.text === "{" ? "}" : "]";
        if (peek()?.text === close) {
          take();
          parts.push(token.text + close);
          wantValue = false;
          continue;
        }
        parts.push(`${token.text}\n`);
        open.push(close);
        continue;
      }
      const close = open.at(-1);
      if (close === undefined) break;
      const after = take();
      if (after.kind === "punct" && after.text === ",") {
        parts.push(",\n");
        wantValue = true;
      } else if (after.kind === "punct" && after.text === close) {
        open.pop();
        parts.push(`\n${indent.repeat(open.length)}${close}`);
      } else throw new Failure(after.at);
    }
    const text = parts.join("");
    return { ok: true, text };
  } catch (error) {
    if (!(error instanceof Failure)) throw error;
    const before = source.slice(0, error.at);
    const lastBreak = before.lastIndexOf("\n");
    return { ok: false, line: (before.match(/\n/g)?.length ?? 0) + 1, column: error.at - lastBreak };
  }
}
