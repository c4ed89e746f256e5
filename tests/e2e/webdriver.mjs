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

  delete() {
    return command(this.base, "DELETE", `/session/${this.id}`);
  }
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
