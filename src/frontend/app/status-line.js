// The small status lines of the transfer cards: success colour, or the error colour for a failure.
export function showStatus(line, text, failed = false) {
  line.textContent = text;
  line.classList.toggle('failed', failed);
}
