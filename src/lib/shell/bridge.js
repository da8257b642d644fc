// Placed in the page before its own scripts: the pages' only way to reach the host.
(() => {
  const channel = window.webkit.messageHandlers.velmoraBridge;
  async function invoke(command, args) {
    let replyText;
    try {
      replyText = await channel.postMessage([String(command), JSON.stringify(args ?? {})]);
    } catch (error) {
      // The host's failure is one plain text; hand it over as such, not wrapped in an Error.
      throw error instanceof Error ? error.message : String(error);
    }
    return JSON.parse(replyText);
  }
  Object.defineProperty(window, "velmoraHost", {
    value: Object.freeze({ invoke }),
    enumerable: true,
  });
})();
