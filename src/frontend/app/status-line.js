// The small status lines of the transfer cards: success colour, or the error colour for a failure.
import { showText } from './dom.js';

export function showStatus(line, text, failed = false) {
  showText(line, text);
  line.classList.toggle('failed', failed);
}
