// Placed in the page before its own scripts: the pages' only way to reach the host.
(() => {
  const channel = window.webkit.messageHandlers.velmoraBridge;
  async function post(command, argsText) {
    let replyText;
    try {
      replyText = await channel.postMessage([String(command), argsText]);
    } catch (error) {
      // The host's failure is one plain text; hand it over as such, not wrapped in an Error.
      throw error instanceof Error ? error.message : String(error);
    }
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
    value: Object.freeze({ invoke, invokeJSON }),
    enumerable: true,
  });
})();
