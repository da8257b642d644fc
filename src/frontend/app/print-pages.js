// Printed pages: each page is an element of the paper's exact size, filled here by measuring
// what fits, so the preview shows the very pages that print (and can count them). Content
// that runs past a page continues on a new one; a table repeats its heading there.
import { el } from './dom.js';
import { pageSizeMM, PAGE_MARGIN_MM } from '../domain/index.js';

// CSS pixels per millimetre: the page is laid out at 96 pixels to the inch.
export const PX_PER_MM = 96 / 25.4;

const PAGE_SLACK_MM = 1;

export function mm(value) {
  return `${Math.round(value * 100) / 100}mm`;
}

/**
 * A run of pages for one document part (a rack's sheet, a report). `footer(number, count)`
 * writes each page's foot once the part's page count is known.
 */
export class PageRun {
  constructor(container, layout, { className = '', footer = null, dataset = {} } = {}) {
    this.container = container;
    this.size = pageSizeMM(layout);
    this.className = className;
    this.footer = footer;
    this.dataset = dataset;
    this.pages = [];
    this.newPage();
  }

  newPage() {
    const body = el('div', { className: 'print-page-body' });
    const foot = el('footer', { className: 'print-page-foot' });
    // A hair shorter than the paper: a page that rounds up to more than its sheet would
    // push a blank sheet after it.
    const page = el('article', {
      className: `print-page ${this.className}`.trim(),
      attrs: { style: `width: ${mm(this.size.widthMM)}; height: ${mm(this.size.heightMM - PAGE_SLACK_MM)}; padding: ${mm(PAGE_MARGIN_MM)};` },
      dataset: this.dataset,
    }, body, foot);
    this.container.append(page);
    this.pages.push(page);
    this.body = body;
    this.foot = foot;
    return body;
  }

  /** Room left on the current page, in pixels. */
  roomPx() {
    const last = this.body.lastElementChild;
    const used = last ? last.offsetTop + last.offsetHeight + parseFloat(getComputedStyle(last).marginBottom) : 0;
    return this.body.clientHeight - used;
  }

  /** True when nothing overflows the current page. */
  fits(node) {
    return node.offsetTop + node.offsetHeight <= this.body.clientHeight + 0.5;
  }

  /** Adds a block; one that does not fit goes to a new page (alone there, it stays). */
  addBlock(node) {
    this.body.append(node);
    if (this.fits(node) || this.body.firstElementChild === node) return node;
    node.remove();
    this.newPage().append(node);
    return node;
  }

  /**
   * Adds a table's rows, starting on this page when its heading and a row fit, and continuing
   * on new pages. `makeTable(continued)` makes the table each page holds.
   */
  addTable(makeTable, rows) {
    let placed = 0;
    let remaining = rows;
    let table = makeTable(false);
    this.body.append(table);
    table.tBodies[0].append(...remaining);
    for (;;) {
      // One layout per page: every row's place is read in one pass.
      const limit = this.body.clientHeight - table.offsetTop + 0.5;
      const first = remaining.findIndex((row) => row.offsetTop + row.offsetHeight > limit);
      if (first < 0) return;
      // A row taller than a whole page stays where it is, cut at the page's foot.
      const cut = first === 0 && this.body.firstElementChild === table ? 1 : first;
      if (cut === 0) table.remove();
      if (cut >= remaining.length) return;
      placed += cut;
      remaining = remaining.slice(cut);
      this.newPage();
      table = makeTable(placed > 0);
      this.body.append(table);
      table.tBodies[0].append(...remaining);
    }
  }

  /** Writes every page's foot, now that the count is known. */
  finish() {
    this.pages.forEach((page, index) => {
      const foot = page.querySelector('.print-page-foot');
      foot.replaceChildren(...[this.footer?.(index + 1, this.pages.length)].flat().filter(Boolean));
    });
    return this.pages.length;
  }
}

/** A table with a fixed column layout: `widths` in per cent, `columns` the heading texts. */
export function printTable(className, columns, widths, caption = '') {
  return el('table', { className: `print-table ${className}` },
    caption ? el('caption', { text: caption }) : null,
    el('colgroup', {}, widths.map((width) => el('col', { attrs: { style: `width: ${width}%` } }))),
    el('thead', {}, el('tr', {}, columns.map((column) => el('th', { text: column, attrs: { scope: 'col' } })))),
    el('tbody'));
}

export function tableRow(cells, className = '') {
  return el('tr', { className }, cells.map((cell) => el('td', {}, cell)));
}

/** The local date and time a document was printed, as it is written on it. */
export function printedAtText(moment = new Date()) {
  return new Intl.DateTimeFormat('en-GB', { dateStyle: 'long', timeStyle: 'short' }).format(moment);
}

export function localTimeText(stamp) {
  const moment = new Date(stamp);
  if (Number.isNaN(moment.getTime())) return String(stamp);
  return new Intl.DateTimeFormat('en-GB', { dateStyle: 'medium', timeStyle: 'short' }).format(moment);
}

/** The product's name and version as the page carries them. */
export function productText() {
  const version = document.querySelector('meta[name="velmora-version"]')?.getAttribute('content') ?? '';
  return `Velmora Business ${version}`.trim();
}
