// The busy line: what a long restore or import is doing ("Checking 100,000 devices…",
// "Saving…"), shown once the work has taken half a second, or at once before a step
// known to be long. The work gives the window a turn between its steps (breathe).
import { $ } from './dom.js';

export const BUSY_AFTER_MS = 500;
// Texts longer than this take more than half a second to read: the line shows at once.
export const LONG_TEXT_CHARS = 4_000_000;

function line() {
  return $('#busyLine');
}

// The next frame has been drawn (or, in a hidden page that draws none, a short while passed).
function drawn() {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100);
    requestAnimationFrame(() => setTimeout(() => {
      clearTimeout(timer);
      resolve();
    }, 0));
  });
}

/** Starts a busy spell; end() it whatever the outcome. */
export function startBusy() {
  let text = '';
  let timer = 0;
  const show = () => {
    const node = line();
    node.textContent = text;
    node.hidden = false;
  };
  const arm = () => {
    if (!timer && line().hidden) timer = setTimeout(show, BUSY_AFTER_MS);
  };
  return {
    /** Says what is being done now. */
    say(next) {
      text = next;
      if (line().hidden) arm();
      else line().textContent = text;
    },
    /** Says it and shows it at once, drawn before a long step that holds the window. */
    async sayNow(next) {
      text = next;
      clearTimeout(timer);
      timer = 0;
      show();
      await drawn();
    },
    /** Lets the window handle input and draw between two steps of the work. */
    breathe() {
      return new Promise((resolve) => setTimeout(resolve, 0));
    },
    /** Out of the way while the user is asked something; say() starts it again. */
    quiet() {
      clearTimeout(timer);
      timer = 0;
      line().hidden = true;
    },
    end() {
      this.quiet();
      line().textContent = '';
    },
  };
}
