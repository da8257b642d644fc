// Placed in the page before its own scripts: the pages' only way to reach the host.
(() => {
  const channel = window.webkit.messageHandlers.velmoraBridge;
  // A whole Workspace (130 MB at a large site) goes to the host as the body of a request
  // to the application's own scheme, whose bytes cross between the processes as they
  // are; the message channel would first turn it into a script value. Answers come back
  // over the channel, which hands a long one over faster than a response's body.
  const SENT_AS_REQUEST = new Set(["save_workspace", "save_workspace_changes"]);

  async function postMessage(command, argsText) {
    try {
      return await channel.postMessage([command, argsText]);
    } catch (error) {
      // The host's failure is one plain text; hand it over as such, not wrapped in an Error.
      throw error instanceof Error ? error.message : String(error);
    }
  }
  async function postRequest(command, argsText) {
    let response;
    try {
      response = await fetch(`/host/${encodeURIComponent(command)}`, {
        method: "POST",
        // The header no form can send: the host takes commands only with it.
        headers: { "Content-Type": "application/json", "Velmora-Command": "1" },
        body: argsText,
        cache: "no-store",
      });
    } catch (error) {
      throw `The request to the host failed (${error instanceof Error ? error.message : String(error)}).`;
    }
    const text = await response.text();
    if (!response.ok) throw text;
    return text;
  }
  async function post(command, argsText) {
    command = String(command);
    const send = SENT_AS_REQUEST.has(command) ? postRequest : postMessage;
    const replyText = await send(command, argsText);
    return JSON.parse(replyText);
  }
  function invoke(command, args) {
    return post(command, JSON.stringify(args ?? {}));
  }
  // For arguments the page has already written as JSON text (a whole Workspace).
  function invokeJSON(command, argsText) {
    return post(command, String(argsText));
  }
  Object.defineProperty(window, "velmoraHost", {
    // The window keeps its last save between commands, so saves may send only changes.
    value: Object.freeze({ invoke, invokeJSON, keepsLastSave: true }),
    enumerable: true,
  });
})();
