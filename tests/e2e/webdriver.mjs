// A small W3C WebDriver client over fetch: just what the end-to-end suites need.
export class WebDriverError extends Error {
  constructor(status, value) {
    super(`${value?.error ?? status}: ${value?.message ?? ""}`);
    this.status = status;
    this.value = value;
  }
}

export class WebDriverSession {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async create(base, capabilities) {
    const value = await command(base, "POST", "/session", { capabilities: { alwaysMatch: capabilities } });
    return new WebDriverSession(base, value.sessionId);
  }

  send(method, path, body) {
    return command(this.base, method, `/session/${this.id}${path}`, body);
  }

  /** Runs `script` in the page; it settles by calling its last argument. */
  executeAsync(script, args = []) {
    return this.send("POST", "/execute/async", { script, args });
  }

  execute(script, args = []) {
    return this.send("POST", "/execute/sync", { script, args });
  }

  setTimeouts(timeouts) {
    return this.send("POST", "/timeouts", timeouts);
  }

  title() {
    return this.send("GET", "/title");
  }

  url() {
    return this.send("GET", "/url");
  }

  /** The page as a PNG, base64-encoded. */
  screenshot() {
    return this.send("GET", "/screenshot");
  }

  /** The first element the CSS selector finds: its W3C reference (`{ "element-6066-…": id }`). */
  findElement(selector) {
    return this.send("POST", "/element", { using: "css selector", value: selector });
  }

  /**
   * Performs input sources' actions tick by tick (keys, pointer), as a person
   * would; `releaseActions` lets go of whatever is still held.
   */
  performActions(actions) {
    return this.send("POST", "/actions", { actions });
  }

  releaseActions() {
    return this.send("DELETE", "/actions");
  }

  delete() {
    return command(this.base, "DELETE", `/session/${this.id}`);
  }
}

/** W3C key values of the keys the suites press. */
export const Keys = Object.freeze({
  Control: "\uE009",
  Shift: "\uE008",
  End: "\uE010",
  Home: "\uE011",
  Enter: "\uE007",
});

/** The key actions that type `text` one character at a time. */
export function typing(text) {
  return [...text].flatMap((value) => [{ type: "keyDown", value }, { type: "keyUp", value }]);
}

/** The key actions of a chord: `modifiers` held while `key` is pressed. */
export function chord(modifiers, key) {
  return [
    ...modifiers.map((value) => ({ type: "keyDown", value })),
    { type: "keyDown", value: key },
    { type: "keyUp", value: key },
    ...[...modifiers].reverse().map((value) => ({ type: "keyUp", value })),
  ];
}

async function command(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: body === undefined ? {} : { "content-type": "application/json; charset=utf-8" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  let payload = null;
  try {
    payload = text ? JSON.parse(text) : null;
  } catch {
    throw new WebDriverError(response.status, { error: "bad response", message: text });
  }
  if (!response.ok) throw new WebDriverError(response.status, payload?.value);
  return payload?.value;
}
